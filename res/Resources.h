#pragma once

// Installs the program's resources (string table, and in time the dialog templates, menu,
// icons and pictures) into the platform's look-up. Called once at start-up and by every test
// program that needs them.
void InstallResources();

// The menu resources (menu 190); part of InstallResources.
void InstallMenus();
