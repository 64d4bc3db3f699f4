#include "services/routed/Process.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77 // Linux 6.5; the headers of older systems lack the name
#endif

namespace routed {

bool ProcessStartTime(pid_t pid, std::uint64_t* start) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // "pid (comm) state ...": the program name may hold blanks and parentheses, so the fields
    // are counted from the last ")". The start time is field 22, the 20th after the name.
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return false;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    for (int i = 0; i < 20; ++i)
        if (!(fields >> field))
            return false;
    try {
        *start = std::stoull(field);
    } catch (...) {
        return false;
    }
    return true;
}

int PidfdOpen(pid_t pid) {
    // pidfd_open's descriptors are always close-on-exec.
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

bool PidfdAlive(int pidfd) {
    pollfd p{pidfd, POLLIN, 0};
    return poll(&p, 1, 0) == 0;
}

int PeerPidfd(int socket, pid_t pid, uid_t uid) {
    int pidfd = -1;
    socklen_t size = sizeof pidfd;
    if (getsockopt(socket, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &size) == 0 && pidfd >= 0)
        return pidfd;
    // An older kernel: the pid may have been handed to another process since it connected. What
    // runs under it now must at least belong to the same user, so another user's process never
    // keeps this caller's routes alive.
    pidfd = PidfdOpen(pid);
    if (pidfd < 0)
        return -1;
    struct stat info {};
    if (stat(("/proc/" + std::to_string(pid)).c_str(), &info) != 0 || info.st_uid != uid ||
        !PidfdAlive(pidfd)) {
        ::close(pidfd);
        return -1;
    }
    return pidfd;
}

} // namespace routed
