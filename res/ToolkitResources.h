#pragma once

// The skinned toolkit's resources: its icons and pictures, and its dialog templates 191 (the
// sign-out confirmation) and 193 (the overlay). InstallResources installs them.
void InstallToolkitPictures();
void InstallToolkitDialogs();
