#pragma once

// The main window's resources: its dialog template 102, and its icons and pictures
// (res/main_pictures/). InstallResources installs them.
void InstallMainDialogs();
void InstallMainPictures();
