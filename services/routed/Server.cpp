#include "services/routed/Server.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

namespace routed {

namespace {

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string ErrnoText(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

std::string UserName(uid_t uid) {
    passwd entry{};
    passwd* found = nullptr;
    char buffer[1024];
    if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return found->pw_name;
    return "?";
}

// The peer's program name, from the process table (a path of ours, never one a client gave).
std::string ProcessName(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(file, name);
    return name.empty() ? "?" : name;
}

std::string Peer(const ucred& peer) {
    return "uid " + std::to_string(peer.uid) + " (" + UserName(peer.uid) + ") pid " +
           std::to_string(peer.pid) + " (" + ProcessName(peer.pid) + ")";
}

std::string Hex(Code code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(code));
    return text;
}

// A socket that systemd opened for us (LISTEN_PID/LISTEN_FDS, the first passed descriptor is 3).
int SocketFromSystemd() {
    const char* pid = std::getenv("LISTEN_PID");
    const char* fds = std::getenv("LISTEN_FDS");
    if (!pid || !fds || std::atol(pid) != static_cast<long>(getpid()) || std::atoi(fds) < 1)
        return -1;
    unsetenv("LISTEN_PID");
    unsetenv("LISTEN_FDS");
    unsetenv("LISTEN_FDNAMES");
    int listening = 0;
    socklen_t size = sizeof listening;
    if (getsockopt(3, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening)
        return -1;
    fcntl(3, F_SETFD, FD_CLOEXEC);
    return 3;
}

int PidfdOpen(pid_t pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

} // namespace

void Log(const std::string& line) {
    // Pieces of a line come from clients (entry names, program names): no control character of
    // theirs may start a line of its own in the journal.
    std::string out = "quorvane-routed: " + line;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    out += '\n';
    // One write per line, so lines of a restarted helper and of systemd do not interleave.
    (void)!write(STDERR_FILENO, out.data(), out.size());
}

Server::~Server() {
    for (Connection& c : m_connections)
        close(c.fd);
    for (auto& [pid, fd] : m_watched)
        close(fd);
    if (m_listenFd >= 0)
        close(m_listenFd);
    if (m_signalFd >= 0)
        close(m_signalFd);
}

bool Server::Listen(std::string* error) {
    m_listenFd = SocketFromSystemd();
    if (m_listenFd >= 0) {
        Log("listening on the socket passed by systemd");
    } else {
        const std::string& path = m_options.socketPath;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.empty() || path[0] != '/' || path.size() >= sizeof address.sun_path) {
            *error =
                "socket path must be absolute and shorter than " + std::to_string(sizeof address.sun_path);
            return false;
        }
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

        group entry{};
        group* found = nullptr;
        char buffer[4096];
        if (getgrnam_r(m_options.group.c_str(), &entry, buffer, sizeof buffer, &found) != 0 || !found) {
            *error = "no group " + m_options.group;
            return false;
        }
        const gid_t gid = found->gr_gid;

        const std::string folder = path.substr(0, path.rfind('/'));
        if (!folder.empty() && mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
            *error = ErrnoText("making " + folder, errno);
            return false;
        }
        // A socket left by an earlier run is replaced; anything else at the path stops us.
        struct stat old {};
        if (lstat(path.c_str(), &old) == 0) {
            if (!S_ISSOCK(old.st_mode)) {
                *error = path + " exists and is not a socket";
                return false;
            }
            unlink(path.c_str());
        }
        m_listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_listenFd < 0) {
            *error = ErrnoText("socket", errno);
            return false;
        }
        // The socket never exists with wider permissions than 0660, not even for a moment.
        const mode_t oldMask = umask(0117);
        const int bound = bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        const int bindError = errno;
        umask(oldMask);
        if (bound != 0) {
            *error = ErrnoText("binding " + path, bindError);
            return false;
        }
        if (chown(path.c_str(), 0, gid) != 0 || chmod(path.c_str(), 0660) != 0) {
            *error = ErrnoText("setting the owner of " + path, errno);
            return false;
        }
        if (listen(m_listenFd, 64) != 0) {
            *error = ErrnoText("listen", errno);
            return false;
        }
        Log("listening on " + path + " (mode 0660, group " + m_options.group + ")");
    }
    fcntl(m_listenFd, F_SETFL, fcntl(m_listenFd, F_GETFL) | O_NONBLOCK);

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    m_signalFd = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    signal(SIGPIPE, SIG_IGN);
    return true;
}

int Server::Run() {
    std::vector<pollfd> fds;
    std::vector<pid_t> watchedOrder;
    while (true) {
        fds.clear();
        watchedOrder.clear();
        fds.push_back({m_signalFd, POLLIN, 0});
        const bool room = static_cast<int>(m_connections.size()) < m_options.maxConnections;
        fds.push_back({room ? m_listenFd : -1, POLLIN, 0});
        for (const Connection& c : m_connections)
            fds.push_back({c.fd, POLLIN, 0});
        for (const auto& [pid, fd] : m_watched) {
            fds.push_back({fd, POLLIN, 0});
            watchedOrder.push_back(pid);
        }
        std::int64_t wait = -1;
        const std::int64_t now = NowMs();
        for (const Connection& c : m_connections)
            wait = wait < 0 ? std::max<std::int64_t>(0, c.deadlineMs - now)
                            : std::min(wait, std::max<std::int64_t>(0, c.deadlineMs - now));
        const int ready = poll(fds.data(), fds.size(), static_cast<int>(wait));
        if (ready < 0 && errno != EINTR) {
            Log(ErrnoText("poll", errno));
            return 1;
        }
        if (fds[0].revents) {
            signalfd_siginfo info{};
            (void)!read(m_signalFd, &info, sizeof info);
            Log("stopping on signal " + std::to_string(info.ssi_signo));
            // Nobody will watch the clients any more: their blacklist routes go now.
            std::vector<pid_t> clients;
            for (const auto& [pid, fd] : m_watched)
                clients.push_back(pid);
            for (const pid_t pid : clients)
                ClientEnded(pid);
            return 0;
        }
        // Connections first (they index fds from 2), then processes, then new connections.
        const std::int64_t after = NowMs();
        std::vector<Connection> kept;
        for (std::size_t i = 0; i < m_connections.size(); ++i) {
            Connection& c = m_connections[i];
            bool done = false;
            if (fds[2 + i].revents)
                done = Read(c);
            if (!done && after >= c.deadlineMs) {
                Answer(c, kBadRequest,
                       "request not complete after " + std::to_string(m_options.requestTimeoutMs) + " ms",
                       "request");
                done = true;
            }
            if (done)
                close(c.fd);
            else
                kept.push_back(std::move(c));
        }
        const std::size_t processBase = 2 + m_connections.size();
        m_connections = std::move(kept);
        for (std::size_t i = 0; i < watchedOrder.size(); ++i)
            if (fds[processBase + i].revents)
                ClientEnded(watchedOrder[i]);
        if (fds[1].revents)
            Accept();
    }
}

void Server::Accept() {
    while (true) {
        const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
                Log(ErrnoText("accept", errno));
            return;
        }
        Connection c;
        c.fd = fd;
        socklen_t size = sizeof c.peer;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &c.peer, &size) != 0) {
            Log(ErrnoText("peer credentials", errno));
            close(fd);
            continue;
        }
        c.deadlineMs = NowMs() + m_options.requestTimeoutMs;
        m_connections.push_back(std::move(c));
        if (static_cast<int>(m_connections.size()) >= m_options.maxConnections)
            return;
    }
}

bool Server::Read(Connection& c) {
    char chunk[65536];
    while (true) {
        // Never hold more than a whole request of the largest size and one byte.
        const std::size_t limit = kMaxRequestBytes + 16;
        const std::size_t want = std::min(sizeof chunk, limit - std::min(limit, c.received.size()));
        const ssize_t got = want ? recv(c.fd, chunk, want, 0) : 0;
        if (got < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return false;
            if (errno == EINTR)
                continue;
            Log(Peer(c.peer) + ": " + ErrnoText("reading the request", errno));
            return true;
        }
        if (got > 0)
            c.received.append(chunk, static_cast<std::size_t>(got));
        const FrameCheck check = CheckFrame(c.received);
        if (check.status == FrameStatus::Bad) {
            Answer(c, kBadRequest, check.error, "request");
            return true;
        }
        if (check.status == FrameStatus::Complete) {
            const ParsedRequest parsed = ParseRequest(c.received);
            if (parsed.code != kOk) {
                Answer(c, parsed.code, parsed.error, "request");
                return true;
            }
            const Request& r = parsed.request;
            Outcome outcome;
            std::string what;
            if (r.operation == Operation::AddRoute) {
                outcome = m_helper.AddRoute(r, c.peer.pid);
                what = "AddRoute mode " + r.ipSetMode.substr(0, 8) + " entry " + r.entryName.substr(0, 32) +
                       ", " + std::to_string(r.blackList.size()) + " bytes of blacklist, " +
                       std::to_string(r.whiteList.size()) + " bytes of whitelist";
            } else {
                outcome = m_helper.RemoveRoute(r, c.peer.pid);
                what = "RemoveRoute, " + std::to_string(r.blackList.size()) + " bytes of blacklist";
            }
            if (m_helper.Holds(c.peer.pid))
                Watch(c.peer.pid);
            else
                Unwatch(c.peer.pid);
            Answer(c, outcome.code, outcome.message, what);
            return true;
        }
        if (got == 0) {
            Answer(c, kBadRequest, c.received.empty() ? "no request" : "request cut short", "request");
            return true;
        }
    }
}

void Server::Answer(Connection& c, Code code, const std::string& message, const std::string& what) {
    std::string safe = message;
    for (char& ch : safe)
        if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) >= 0x7F)
            ch = '?';
    Log(Peer(c.peer) + ": " + what + " -> " + Hex(code) + " " + safe);
    const std::string reply = EncodeReply(code, safe);
    // The reply is small; a peer that does not read it loses it, the helper does not wait.
    (void)!send(c.fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

void Server::Watch(pid_t pid) {
    if (m_watched.count(pid))
        return;
    const int fd = PidfdOpen(pid);
    if (fd < 0) {
        // The process is already gone (or cannot be watched): nothing keeps its routes alive.
        Log("cannot watch pid " + std::to_string(pid) + ": " + std::strerror(errno));
        ClientEnded(pid);
        return;
    }
    m_watched[pid] = fd;
}

void Server::Unwatch(pid_t pid) {
    if (const auto it = m_watched.find(pid); it != m_watched.end()) {
        close(it->second);
        m_watched.erase(it);
    }
}

void Server::ClientEnded(pid_t pid) {
    const Outcome outcome = m_helper.ClientEnded(pid);
    Log("pid " + std::to_string(pid) + " ended: " + Hex(outcome.code) + " " + outcome.message);
    Unwatch(pid);
}

} // namespace routed
