#pragma once

// Reads what a Debian package file says about itself, with the system's own package tool
// (dpkg-deb), so a file that the tool would refuse to install is refused here too.
#include <QString>

// The package's name (its "Package" control field), or the empty text when the file is not a
// readable Debian package. Blocks while dpkg-deb runs (at most a few seconds): workers only.
QString DebianPackageName(const QString& path);
