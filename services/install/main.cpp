// quorvane-install VERSION FILE
//
// Installs FILE, a Debian package the calling user downloaded, as the upgrade of the Quorvane
// client to VERSION. pkexec runs it as root (polkit action net.orvix.quorvane.install, whose
// prompt names the version), so everything it is given is the caller's word and is checked:
//   1. FILE is opened without following any link on its way, must be a regular file of the
//      calling user (pkexec names the caller in PKEXEC_UID) and not larger than 512 MiB;
//   2. it is copied into a fresh folder of root's; the caller's file is never read again, so
//      swapping it from now on changes nothing;
//   3. the copy must be a complete Debian package named "quorvane" of exactly VERSION, newer
//      than the installed version;
//   4. then the package tool installs the copy (so dependencies resolve), within a time bound.
// The exit code says what happened (ExitCodes.h); a line on standard error says why.
//
// Run by root directly (no PKEXEC_UID), the caller is root, and the tests may point the work
// folder, the package database, the package tool and a hook after the copy elsewhere through
// QUORVANE_INSTALL_* variables. Under pkexec those are never read.
#include "ExitCodes.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/openat2.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace install;

namespace {

constexpr char kPackageName[] = "quorvane";
constexpr off_t kMaxPackageBytes = 512LL * 1024 * 1024;
constexpr int kCheckSeconds = 120;       // each dpkg-deb, dpkg-query and dpkg run
constexpr int kInstallSeconds = 15 * 60; // apt-get, which may fetch dependencies
constexpr char kWorkBase[] = "/var/lib/quorvane";
constexpr char kAptGet[] = "/usr/bin/apt-get";
constexpr char kDpkgDeb[] = "/usr/bin/dpkg-deb";
constexpr char kDpkgQuery[] = "/usr/bin/dpkg-query";
constexpr char kDpkg[] = "/usr/bin/dpkg";

int Fail(int code, const std::string& why) {
    std::fprintf(stderr, "quorvane-install: %s\n", why.c_str());
    return code;
}

// What the caller may change: only when root runs the program itself.
struct Settings {
    unsigned callerUid = 0;
    bool underPkexec = false;
    std::string workBase = kWorkBase;
    std::string adminDir; // empty: the system's package database
    std::string aptGet = kAptGet;
    std::string afterCopyHook; // empty: none
};

bool ParseUid(const char* text, unsigned& uid) {
    if (!text || !*text)
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (errno != 0 || *end != '\0' || value > 0xFFFFFFFEul)
        return false;
    uid = static_cast<unsigned>(value);
    return true;
}

// A Debian version as the prompt offers it: starts with a digit, then digits, letters and . + ~ -.
bool IsVersion(const std::string& v) {
    if (v.empty() || v.size() > 64 || v[0] < '0' || v[0] > '9')
        return false;
    for (const char c : v)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
              c == '+' || c == '~' || c == '-'))
            return false;
    return true;
}

struct ToolResult {
    bool started = false;
    bool timedOut = false;
    int exitCode = -1; // -1: ended by a signal
    std::string out;
};

// Runs a tool with a clean environment, no input, its standard error on ours, its output kept
// (when wanted) and a time bound, after which its whole process group is killed.
ToolResult RunTool(const std::vector<std::string>& argv, bool keepOutput, int seconds) {
    ToolResult r;
    int pipeFds[2] = {-1, -1};
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return r;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return r;
    }
    if (pid == 0) {
        ::setpgid(0, 0);
        const int devNull = ::open("/dev/null", O_RDWR);
        ::dup2(devNull, 0);
        ::dup2(keepOutput ? pipeFds[1] : devNull, 1);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        char* env[] = {const_cast<char*>("PATH=/usr/sbin:/usr/bin:/sbin:/bin"), const_cast<char*>("LC_ALL=C"),
                       const_cast<char*>("DEBIAN_FRONTEND=noninteractive"), const_cast<char*>("HOME=/root"),
                       nullptr};
        ::execve(args[0], args.data(), env);
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    r.started = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    auto left = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                     std::chrono::steady_clock::now())
            .count();
    };
    bool open = true;
    int status = 0;
    for (;;) {
        if (open) {
            pollfd p{pipeFds[0], POLLIN, 0};
            const int n =
                ::poll(&p, 1, static_cast<int>(std::max<long long>(0, std::min<long long>(left(), 200))));
            if (n > 0) {
                char buffer[4096];
                const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
                if (got > 0 && r.out.size() < 65536)
                    r.out.append(buffer, static_cast<size_t>(got));
                else if (got == 0 || (got < 0 && errno != EINTR))
                    open = false;
            }
        } else {
            ::usleep(50 * 1000);
        }
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (left() <= 0) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            r.timedOut = true;
            break;
        }
    }
    ::close(pipeFds[0]);
    if (!r.timedOut && WIFEXITED(status))
        r.exitCode = WEXITSTATUS(status);
    return r;
}

// Opens the caller's file: no link anywhere on the path, a regular file of the caller's. It is
// first opened as a path only, so that naming a device or a pipe has no effect of its own, and
// read through that very object.
int OpenCallersFile(const std::string& path, unsigned callerUid, struct stat& st, std::string& why) {
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC | O_NOFOLLOW;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const int pathFd = static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how));
    if (pathFd < 0) {
        why = errno == ELOOP ? "the path to the package holds a link"
                             : std::string("cannot open the package: ") + std::strerror(errno);
        return -1;
    }
    // O_PATH with O_NOFOLLOW opens a link at the end of the path as itself.
    if (::fstat(pathFd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(pathFd);
        why = S_ISLNK(st.st_mode) ? "the path to the package holds a link"
                                  : "the package is not a regular file";
        return -1;
    }
    if (st.st_uid != callerUid) {
        ::close(pathFd);
        why = "the package does not belong to the caller";
        return -1;
    }
    if (st.st_size > kMaxPackageBytes) {
        ::close(pathFd);
        why = "the package is too large";
        return -1;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(pathFd);
    const int fd = ::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    ::close(pathFd);
    struct stat again {};
    if (fd < 0 || ::fstat(fd, &again) != 0 || again.st_ino != st.st_ino || again.st_dev != st.st_dev) {
        if (fd >= 0)
            ::close(fd);
        why = "cannot read the package";
        return -1;
    }
    return fd;
}

// A folder of root's that nobody else may write into: made when missing, refused otherwise.
bool PrivateRootFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == 0 &&
           (st.st_mode & 022) == 0;
}

// The copy's folder and file, removed again however the program ends.
struct WorkCopy {
    std::string folder, file;
    ~WorkCopy() {
        if (!file.empty())
            ::unlink(file.c_str());
        if (!folder.empty())
            ::rmdir(folder.c_str());
    }
};

bool CopyAll(int from, int to, off_t limit) {
    char buffer[65536];
    off_t total = 0;
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return ::fsync(to) == 0;
        total += n;
        if (total > limit)
            return false;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return false;
            done += w;
        }
    }
}

// "Field: value" lines as dpkg-deb --field prints them for several fields.
std::string FieldOf(const std::string& text, const std::string& name) {
    const std::string key = name + ": ";
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        if (text.compare(at, key.size(), key) == 0)
            return text.substr(at + key.size(), end - at - key.size());
        at = end + 1;
    }
    return {};
}

int Run(const Settings& s, const std::string& version, const std::string& path) {
    struct stat st {};
    std::string why;
    const int userFd = OpenCallersFile(path, s.callerUid, st, why);
    if (userFd < 0)
        return Fail(kFileRefused, why + ": " + path);

    WorkCopy copy;
    {
        if (!PrivateRootFolder(s.workBase)) {
            ::close(userFd);
            return Fail(kCopyFailed, "the work folder " + s.workBase + " is not root's own");
        }
        std::string folder = s.workBase + "/install-XXXXXX";
        if (!::mkdtemp(folder.data())) {
            ::close(userFd);
            return Fail(kCopyFailed, "cannot make a work folder in " + s.workBase);
        }
        copy.folder = folder;
        copy.file = folder + "/" + kPackageName + ".deb";
        const int out = ::open(copy.file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        const bool copied = out >= 0 && CopyAll(userFd, out, kMaxPackageBytes);
        if (out >= 0)
            ::close(out);
        ::close(userFd); // the caller's file is not read again
        if (!copied)
            return Fail(kCopyFailed, "cannot copy the package");
    }
    if (!s.afterCopyHook.empty())
        RunTool({s.afterCopyHook, path}, false, kCheckSeconds);

    const ToolResult fields =
        RunTool({kDpkgDeb, "--field", "--", copy.file, "Package", "Version"}, true, kCheckSeconds);
    // The whole data member is read once, so a package cut short is refused here, not half-way
    // through its installation.
    const ToolResult body = fields.exitCode == 0
                                ? RunTool({kDpkgDeb, "--fsys-tarfile", "--", copy.file}, false, kCheckSeconds)
                                : ToolResult{};
    if (fields.exitCode != 0 || body.exitCode != 0)
        return Fail(kNotAPackage, "the file is not a complete Debian package");
    const std::string name = FieldOf(fields.out, "Package");
    const std::string packaged = FieldOf(fields.out, "Version");
    if (name != kPackageName)
        return Fail(kWrongName, "the package is " + name + ", not " + kPackageName);
    if (packaged != version)
        return Fail(kWrongVersion, "the package has version " + packaged + ", not the offered " + version);

    std::vector<std::string> query = {kDpkgQuery};
    if (!s.adminDir.empty())
        query.push_back("--admindir=" + s.adminDir);
    query.insert(query.end(), {"-W", "-f=${db:Status-Status} ${Version}", kPackageName});
    const ToolResult installed = RunTool(query, true, kCheckSeconds);
    const std::string prefix = "installed ";
    if (installed.exitCode != 0 || installed.out.rfind(prefix, 0) != 0)
        return Fail(kNotNewer, std::string(kPackageName) + " is not installed: there is nothing to upgrade");
    const std::string current = installed.out.substr(prefix.size());
    const ToolResult newer =
        RunTool({kDpkg, "--compare-versions", version, "gt", current}, false, kCheckSeconds);
    if (newer.exitCode != 0)
        return Fail(kNotNewer, "version " + version + " is not newer than the installed " + current);

    // apt-get's download sandbox user could not read root's folder; the file is already local.
    const ToolResult apt = RunTool({s.aptGet, "install", "-y", "-o", "APT::Sandbox::User=root", copy.file},
                                   false, kInstallSeconds);
    if (apt.timedOut)
        return Fail(kInstallTimedOut, "the package tool did not finish in time");
    if (apt.exitCode != 0)
        return Fail(kInstallFailed, "the package tool failed with " + std::to_string(apt.exitCode));
    std::fprintf(stderr, "quorvane-install: installed %s %s\n", kPackageName, version.c_str());
    return kInstalled;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return Fail(kUsage, "usage: quorvane-install VERSION FILE");
    const std::string version = argv[1];
    const std::string path = argv[2];
    if (!IsVersion(version))
        return Fail(kUsage, "not a version: " + version);
    if (path.empty() || path[0] != '/' || path.size() >= 4096)
        return Fail(kUsage, "the package must be named by an absolute path");
    if (::geteuid() != 0)
        return Fail(kNotRoot, "must run as root (through pkexec)");
    ::umask(077);

    Settings s;
    const char* pkexecUid = std::getenv("PKEXEC_UID");
    if (pkexecUid) {
        s.underPkexec = true;
        if (!ParseUid(pkexecUid, s.callerUid))
            return Fail(kNotRoot, "no caller to act for");
    } else {
        s.callerUid = ::getuid();
        if (s.callerUid != 0)
            return Fail(kNotRoot, "must run as root (through pkexec)");
        auto take = [](const char* name, std::string& into) {
            if (const char* v = std::getenv(name); v && *v)
                into = v;
        };
        take("QUORVANE_INSTALL_WORKDIR", s.workBase);
        take("QUORVANE_INSTALL_ADMINDIR", s.adminDir);
        take("QUORVANE_INSTALL_APT_GET", s.aptGet);
        take("QUORVANE_INSTALL_AFTER_COPY", s.afterCopyHook);
    }
    return Run(s, version, path);
}
