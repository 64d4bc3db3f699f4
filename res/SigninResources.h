#pragma once

// The sign-in windows' dialog templates 220 (login), 313 (SMS verification) and 303 (privacy
// consent). InstallResources installs them.
void InstallSigninDialogs();
// Their icons and pictures (res/signin_pictures/).
void InstallSigninPictures();
