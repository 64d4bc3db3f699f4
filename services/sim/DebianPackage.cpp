/*
 * Builds a real Debian package in a fresh temporary folder and returns its bytes.
 * BuildDebianPackage lays out a package tree under root: a control file, a README and, if asked, a
 * filler file. It hands that tree to dpkg-deb through RunDpkgDeb, reads the resulting .deb back
 * into memory, and then removes the whole folder whatever the outcome. Write and RunDpkgDeb only
 * report success or failure, and the first failure decides which message goes into *error.
 */
#include "services/sim/DebianPackage.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

// The spawned dpkg-deb gets this process's environment unchanged.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Replaces the file's content. The result is true only when opening and writing both succeeded,
// since a stream that failed to open also fails good().
bool Write(const fs::path& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return f.good();
}

// Runs dpkg-deb without a shell; true when it ended with 0.
bool RunDpkgDeb(const std::string& root, const std::string& out) {
    // -Znone stores the members uncompressed, and --root-owner-group makes every file in the
    // archive owned by root, whoever runs the build.
    const char* argv[] = {"dpkg-deb",   "--root-owner-group", "-Znone", "--build",
                          root.c_str(), out.c_str(),          nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 in the child goes to /dev/null, so dpkg-deb's progress line stays out of the
    // simulator's output; standard error is inherited.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "dpkg-deb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    int status = 0;
    // A wait cut short by a signal is retried; any other waitpid failure counts as a failed build.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

std::optional<std::string> BuildDebianPackage(const DebianPackageContents& contents, std::string* error) {
    // mkdtemp rewrites the six X's in place, which is why the template lives in a writable string.
    std::string tmpl = (fs::temp_directory_path() / "quorvane-sim-deb-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
        *error = "cannot make a temporary folder";
        return std::nullopt;
    }
    const fs::path dir(tmpl);
    const fs::path root = dir / "root";
    std::optional<std::string> result;
    std::error_code ec;
    fs::create_directories(root / "DEBIAN", ec);
    fs::create_directories(root / "usr/share/doc" / contents.package, ec);
    std::ostringstream control;
    control << "Package: " << contents.package << "\nVersion: " << contents.version
            << "\nArchitecture: all\nMaintainer: Quorvane simulator <sim@quorvane.example>\n"
               "Section: net\nPriority: optional\n"
               "Description: demonstration installer of the simulated service\n"
               " Made by the service simulator so the update prompt can be tried; it installs\n"
               " nothing but this description's README.\n";
    bool ok = Write(root / "DEBIAN/control", control.str()) &&
              Write(root / "usr/share/doc" / contents.package / "README",
                    "Demonstration package " + contents.package + " " + contents.version +
                        " of the service simulator.\n");
    if (ok && contents.fillerBytes > 0) {
        fs::create_directories(root / "usr/share" / contents.package, ec);
        std::string filler(contents.fillerBytes, '\0');
        // A fixed seed gives the same filler on every build. When fillerBytes is not a multiple of
        // 8, the last few bytes stay zero: 20 bytes get two 8-byte words and 4 zero bytes.
        std::mt19937_64 random(42);
        for (std::size_t i = 0; i + 8 <= filler.size(); i += 8) {
            const std::uint64_t v = random();
            std::memcpy(&filler[i], &v, 8);
        }
        ok = Write(root / "usr/share" / contents.package / "filler", filler);
    }
    const fs::path out = dir / "package.deb";
    if (!ok) {
        *error = "cannot write the package's files";
    } else if (!RunDpkgDeb(root.string(), out.string())) {
        *error = "dpkg-deb could not build the package (a package name or version it refuses?)";
    } else {
        std::ifstream f(out, std::ios::binary);
        std::ostringstream bytes;
        bytes << f.rdbuf();
        result = bytes.str();
    }
    // Runs on every path after mkdtemp succeeds, so a failed build leaves no folder behind; the
    // error code keeps a removal failure from throwing.
    fs::remove_all(dir, ec);
    return result;
}
