#pragma once

// The install step's exit codes: its whole answer to the client, which words each one in its
// log (update/InstallStep.h keeps the client's side of this list). pkexec adds two of its own
// before the step runs: 126 when the user dismissed the administrator prompt, 127 when the
// authorization was refused or could not be obtained.
namespace install {

enum ExitCode {
    kInstalled = 0,
    kUsage = 2,            // wrong arguments: a version and an absolute path are expected
    kNotRoot = 3,          // not running as root, or no caller to act for
    kFileRefused = 4,      // the caller's file: a link on the way, not a regular file, not the caller's
    kCopyFailed = 5,       // the root-owned copy could not be made
    kNotAPackage = 6,      // the copy is no complete Debian package (unreadable, truncated)
    kWrongName = 7,        // a package of another name
    kWrongVersion = 8,     // a package of another version than the one the prompt offered
    kNotNewer = 9,         // not newer than the installed version (a downgrade or the same)
    kInstallFailed = 10,   // the package tool failed
    kInstallTimedOut = 11, // the package tool did not finish in time and was stopped
};

} // namespace install
