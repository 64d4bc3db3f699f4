#pragma once

// A small but real Debian package for the simulated installer download, made with the system's
// dpkg-deb: a control file naming the package and version, a short README and, on request, a
// file of filler bytes so that large downloads can be measured.
#include <cstddef>
#include <optional>
#include <string>

struct DebianPackageContents {
    std::string package = "quorvane";
    std::string version = "3.0.65";
    std::size_t fillerBytes = 0; // incompressible bytes in /usr/share/<package>/filler
};

// The package file's bytes, or nothing with the reason in *error.
std::optional<std::string> BuildDebianPackage(const DebianPackageContents& contents, std::string* error);
