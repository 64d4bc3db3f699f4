#pragma once

// The update prompt's dialog template 195 and its pictures and button faces.
void InstallUpdateDialogs();
void InstallUpdatePictures();
