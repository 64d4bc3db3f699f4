/*
 * Runs the route helper's single-threaded poll loop. Listen sets up the client socket (passed by
 * systemd or bound at the configured path), an eventfd, a netlink link-notification socket and a
 * signalfd. Run then polls these together with each open connection and each route owner's
 * descriptor from the RouteHelper. A readable connection goes through Read, which frames and
 * parses its request and hands it to Serve; Serve asks the RouteHelper to add, remove or check
 * routes, and Answer replies. An AddRoute whose entry is not a link starts a NetworkManager
 * look-up on a thread: the connection is not polled until the thread writes the eventfd, and then
 * FinishLookup completes it. Ended owners and vanished interfaces are reported to the RouteHelper,
 * and a gone owner's NetworkManager connection is ended on a thread kept in m_endings.
 */
#include "services/routed/Server.h"

#include "services/routed/NetworkManagerLookup.h"
#include "services/routed/Process.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <mutex>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace routed {

namespace {

// Milliseconds on the monotonic clock, so deadlines and the accept pause are unaffected when the
// wall time is changed; only differences between two calls mean anything.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The error number is passed in because calls made between the failure and the formatting could
// overwrite errno, as Listen does around bind.
std::string ErrnoText(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

// Uses the reentrant look-up with a fixed 1024-byte buffer. An unknown uid, a failed look-up or an
// entry too large for the buffer all give "?", which EndTunnelOf takes to mean no user.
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
    // If the file cannot be read, for example because the process has already gone, name stays
    // empty and "?" is returned. getline stops at the newline the kernel appends.
    return name.empty() ? "?" : name;
}

// Builds a peer's description for log lines, such as "uid 1000 (name) pid 4242 (prog)". The names
// are looked up again on every call and may read "?".
std::string Peer(const ucred& peer) {
    return "uid " + std::to_string(peer.uid) + " (" + UserName(peer.uid) + ") pid " +
           std::to_string(peer.pid) + " (" + ProcessName(peer.pid) + ")";
}

// Formats a result code as eight hex digits after 0x; code 5, for example, gives "0x00000005". The
// 16-byte buffer holds those ten characters and the terminator.
std::string Hex(Code code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(code));
    return text;
}

// A socket that systemd opened for us (LISTEN_PID/LISTEN_FDS, the first passed descriptor is 3).
int SocketFromSystemd() {
    const char* pid = std::getenv("LISTEN_PID");
    const char* fds = std::getenv("LISTEN_FDS");
    // The variables count only when LISTEN_PID names this very process, so a process that merely
    // inherited them does not claim descriptor 3. At least one descriptor must have been passed.
    if (!pid || !fds || std::atol(pid) != static_cast<long>(getpid()) || std::atoi(fds) < 1)
        return -1;
    // Cleared so that child processes started later do not inherit them.
    unsetenv("LISTEN_PID");
    unsetenv("LISTEN_FDS");
    unsetenv("LISTEN_FDNAMES");
    int listening = 0;
    socklen_t size = sizeof listening;
    // Descriptor 3 is used only if it is a socket in the listening state. Anything else makes the
    // caller fall back to binding its own socket at the configured path.
    if (getsockopt(3, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening)
        return -1;
    // Marked close-on-exec, as the descriptors the server opens itself are.
    fcntl(3, F_SETFD, FD_CLOEXEC);
    return 3;
}

// Summarises a request for the log without the lists' contents: the mode and the entry name are
// cut to 8 and 32 characters, and each list appears only as a byte count.
std::string Describe(const Request& r) {
    switch (r.operation) {
    case Operation::AddRoute:
        return "AddRoute mode " + r.ipSetMode.substr(0, 8) + " entry " + r.entryName.substr(0, 32) + ", " +
               std::to_string(r.blackList.size()) + " bytes of blacklist, " + std::to_string(r.whiteList.size()) +
               " bytes of whitelist";
    case Operation::RemoveRoute:
        return "RemoveRoute, " + std::to_string(r.blackList.size()) + " bytes of blacklist";
    case Operation::CheckRoute:
        return "CheckRoute";
    }
    // Reached only for an operation value outside the three cases.
    return "?";
}

} // namespace

void Log(const std::string& line) {
    // Pieces of a line come from clients (entry names, program names): no control character of
    // theirs may start a line of its own in the journal.
    std::string out = "quorvane-routed: " + line;
    // Both the prefix and the line are scanned. Bytes 0x00 to 0x1F and 0x7F, including newline and
    // tab, become '?'; bytes from 0x80 up pass through.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    out += '\n';
    // One write per line, so lines of a restarted helper and of systemd do not interleave.
    (void)!write(STDERR_FILENO, out.data(), out.size());
}

bool Server::Listen(std::string* error) {
    // A socket passed by systemd takes precedence. The path, group and permission steps below
    // apply only when there is none.
    m_listenFd = SocketFromSystemd();
    if (m_listenFd >= 0) {
        Log("listening on the socket passed by systemd");
    } else {
        const std::string& path = m_options.socketPath;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The path and its terminator must fit in sun_path; with Linux's 108-byte sun_path, paths
        // of up to 107 characters are accepted.
        if (path.empty() || path[0] != '/' || path.size() >= sizeof address.sun_path) {
            *error =
                "socket path must be absolute and shorter than " + std::to_string(sizeof address.sun_path);
            return false;
        }
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

        group entry{};
        group* found = nullptr;
        char buffer[4096];
        // The group is resolved before anything is created on disk, so an unknown group leaves the
        // filesystem untouched.
        if (getgrnam_r(m_options.group.c_str(), &entry, buffer, sizeof buffer, &found) != 0 || !found) {
            *error = "no group " + m_options.group;
            return false;
        }
        const gid_t gid = found->gr_gid;

        // For "/run/quorvane/routed.sock" the folder is "/run/quorvane". For a socket directly
        // under "/" it is empty and no folder is made. Only the last level is created, so a
        // missing parent makes mkdir fail with ENOENT.
        const std::string folder = path.substr(0, path.rfind('/'));
        if (!folder.empty() && mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
            *error = ErrnoText("making " + folder, errno);
            return false;
        }
        // A socket left by an earlier run is replaced; anything else at the path stops us.
        struct stat old {};
        // lstat does not follow a symbolic link, so a link at the path counts as "not a socket"
        // and stops the start.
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
        // errno is saved before umask runs, so the reported error is bind's own.
        const int bindError = errno;
        umask(oldMask);
        if (bound != 0) {
            *error = ErrnoText("binding " + path, bindError);
            return false;
        }
        // With owner root, the configured group and mode 0660, only root and members of that group
        // can connect.
        if (chown(path.c_str(), 0, gid) != 0 || chmod(path.c_str(), 0660) != 0) {
            *error = ErrnoText("setting the owner of " + path, errno);
            return false;
        }
        // The backlog of 64 equals kConnections.
        if (listen(m_listenFd, 64) != 0) {
            *error = ErrnoText("listen", errno);
            return false;
        }
        Log("listening on " + path + " (mode 0660, group " + m_options.group + ")");
    }
    // Set in both branches, so Accept can drain the queue until EAGAIN without stalling the loop.
    fcntl(m_listenFd, F_SETFL, fcntl(m_listenFd, F_GETFL) | O_NONBLOCK);

    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Keeps one descriptor in reserve for Accept's out-of-descriptors path. If this open fails,
    // Accept falls back to pausing listening.
    m_spareFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // The kernel tells of interfaces that go (a tunnel's routes go with it).
    m_linkFd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    sockaddr_nl groups{};
    groups.nl_family = AF_NETLINK;
    // RTMGRP_LINK delivers messages for link creation, change and removal; LinksChanged keeps only
    // RTM_DELLINK.
    groups.nl_groups = RTMGRP_LINK;
    if (m_wakeFd < 0 || m_linkFd < 0 ||
        bind(m_linkFd, reinterpret_cast<sockaddr*>(&groups), sizeof groups) != 0) {
        *error = ErrnoText("link notifications", errno);
        return false;
    }

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    // SIGTERM and SIGINT must be blocked so they are delivered only through the signalfd;
    // otherwise their default action would end the process before Run could read them.
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    m_signalFd = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    // A write to a closed pipe then fails with EPIPE instead of ending the process.
    signal(SIGPIPE, SIG_IGN);
    return true;
}


// A NetworkManager look-up on a thread of its own; the thread says it is done through the
// server's eventfd and is joined then.
struct Server::Lookup {
    std::thread thread;
    // Guards done and result, which the look-up thread sets and Run reads.
    std::mutex mutex;
    // Set under the mutex together with result, so a reader that sees it true also sees the
    // result.
    bool done = false;
    VpnTunnel result;
};

// The ending of a gone client's NetworkManager connection, on a thread of its own so that a slow
// NetworkManager holds up no request.
struct Server::Ending {
    std::thread thread;
    // Atomic because Run reads it without a lock while the thread sets it as its last step.
    std::atomic<bool> done{false};
};

Server::Server(ServerOptions options, RouteHelper& helper, RouteTable& table)
    : m_options(std::move(options)), m_helper(helper), m_table(table) {}

void Server::EndTunnelOf(const OwnerTunnel& tunnel) {
    // Nothing is ended when the entry or the device is unknown, or when the entry is the device's
    // own name.
    if (tunnel.entryName.empty() || tunnel.device.empty() || tunnel.entryName == tunnel.device)
        return;
    const std::string user = UserName(tunnel.id.uid);
    if (user == "?")
        return; // whose connection would be ours to end cannot be told
    // Heap-allocated so the pointer the thread holds stays valid while m_endings grows. Run erases
    // it only after done is set and the thread has been joined.
    auto ending = std::make_unique<Ending>();
    Ending* e = ending.get();
    // The thread gets copies of tunnel and user, and touches no server state except its Ending and
    // Log.
    e->thread = std::thread([e, tunnel, user] {
        const VpnEnding ended =
            EndNetworkManagerVpn(tunnel.entryName, user, tunnel.device, tunnel.index, kEndingMs);
        const std::string who =
            "uid " + std::to_string(tunnel.id.uid) + " pid " + std::to_string(tunnel.id.pid);
        for (const std::string& path : ended.ended)
            Log(who + " is gone: NetworkManager's connection " + path + " of " + tunnel.entryName + " on " +
                tunnel.device + " deactivated");
        if (!ended.error.empty())
            Log(who + " is gone; its connection " + tunnel.entryName + " on " + tunnel.device +
                " stays: NetworkManager: " + ended.error);
        e->done = true;
    });
    m_endings.push_back(std::move(ending));
}

// Shutdown waits for outstanding endings first. Closing the connections afterwards also joins any
// look-up that is still running.
Server::~Server() {
    for (auto& ending : m_endings)
        ending->thread.join(); // each bounded by kEndingMs
    for (Connection& c : m_connections)
        Close(c);
    for (const int fd : {m_listenFd, m_signalFd, m_wakeFd, m_linkFd, m_spareFd})
        if (fd >= 0)
            close(fd);
}

// Joins a running look-up before its shared state is dropped. Both descriptors are then set to -1,
// so closing the same connection twice does nothing.
void Server::Close(Connection& c) {
    if (c.lookup && c.lookup->thread.joinable())
        c.lookup->thread.join(); // bounded by the look-up's own time
    c.lookup.reset();
    if (c.caller.pidfd >= 0)
        close(c.caller.pidfd);
    c.caller.pidfd = -1;
    if (c.fd >= 0)
        close(c.fd);
    c.fd = -1;
}

int Server::Run() {
    std::vector<pollfd> fds;
    // The owners' ids and descriptors, fetched from the RouteHelper every round. Their poll
    // entries follow those of the connections.
    std::vector<std::pair<OwnerId, int>> owners;
    constexpr std::size_t kFixed = 4; // signal, listen, wake, links
    while (true) {
        fds.clear();
        const std::int64_t now = NowMs();
        // While accepting is paused, the listen entry is -1, which poll ignores. A connection
        // waiting on a look-up is left out of poll the same way.
        const bool listening = now >= m_acceptPausedUntilMs;
        fds.push_back({m_signalFd, POLLIN, 0});
        fds.push_back({listening ? m_listenFd : -1, POLLIN, 0});
        fds.push_back({m_wakeFd, POLLIN, 0});
        fds.push_back({m_linkFd, POLLIN, 0});
        for (const Connection& c : m_connections)
            fds.push_back({c.lookup ? -1 : c.fd, POLLIN, 0});
        owners = m_helper.Owners();
        for (const auto& [id, fd] : owners)
            fds.push_back({fd, POLLIN, 0});
        // The timeout is the nearest of the accept pause's end and each polled connection's
        // deadline, or -1 (wait forever) when there is neither. For example, a pause ending in 40
        // ms and a deadline in 3000 ms give 40.
        std::int64_t wait = listening ? -1 : std::max<std::int64_t>(0, m_acceptPausedUntilMs - now);
        for (const Connection& c : m_connections) {
            if (c.lookup) // its end comes through the eventfd
                continue;
            const std::int64_t left = std::max<std::int64_t>(0, c.deadlineMs - now);
            wait = wait < 0 ? left : std::min(wait, left);
        }
        const int ready = poll(fds.data(), fds.size(), static_cast<int>(wait));
        if (ready < 0 && errno != EINTR) {
            Log(ErrnoText("poll", errno));
            return 1;
        }
        if (ready < 0)
            continue;
        // A signal ends the loop before any other ready descriptor is handled.
        if (fds[0].revents) {
            signalfd_siginfo info{};
            (void)!read(m_signalFd, &info, sizeof info);
            // The routes stay: a restarted helper takes up the owners that still run.
            Log("stopping on signal " + std::to_string(info.ssi_signo) + "; " +
                std::to_string(m_helper.Owners().size()) + " owners' routes stay for the next run");
            return 0;
        }
        // The eventfd is drained so it stops being readable. Which look-ups finished is read from
        // each Lookup below, not from the count.
        if (fds[2].revents) {
            std::uint64_t count = 0;
            (void)!read(m_wakeFd, &count, sizeof count);
        }
        // Connections (they index fds from kFixed), then processes, links and new connections.
        const std::int64_t after = NowMs();
        std::vector<Connection> kept;
        // Every connection, even one waiting on a look-up, has its entry at kFixed + i, so the
        // indices match m_connections as it was when fds was built.
        for (std::size_t i = 0; i < m_connections.size(); ++i) {
            Connection& c = m_connections[i];
            bool done = false;
            if (c.lookup) {
                bool finished = false;
                {
                    std::lock_guard lock(c.lookup->mutex);
                    finished = c.lookup->done;
                }
                if (finished) {
                    FinishLookup(c);
                    done = true;
                }
            } else if (fds[kFixed + i].revents) {
                done = Read(c);
            }
            // A look-up started during this Read leaves c.lookup set, which exempts the connection
            // from its deadline until FinishLookup.
            if (!done && !c.lookup && after >= c.deadlineMs) {
                Answer(c, kBadRequest,
                       "request not complete after " + std::to_string(m_options.requestTimeoutMs) + " ms",
                       "request");
                done = true;
            }
            if (done)
                Close(c);
            else
                kept.push_back(std::move(c));
        }
        // Computed from the old connection count before m_connections is replaced, because the
        // owners' entries were placed after every connection of this round.
        const std::size_t ownerBase = kFixed + m_connections.size();
        m_connections = std::move(kept);
        for (std::size_t i = 0; i < owners.size(); ++i)
            if (fds[ownerBase + i].revents) {
                // The tunnel is taken before OwnerEnded is called for the same owner, and
                // EndTunnelOf receives that copy.
                const OwnerTunnel tunnel = m_helper.TunnelOf(owners[i].first);
                const Outcome outcome = m_helper.OwnerEnded(owners[i].first);
                EndTunnelOf(tunnel);
                Log("uid " + std::to_string(owners[i].first.uid) + " pid " + std::to_string(owners[i].first.pid) +
                    " ended: " + Hex(outcome.code) + " " + outcome.message);
            }
        // Finished ending threads are joined and dropped. Since done is the thread's last step,
        // the join waits only for the thread to return.
        std::erase_if(m_endings, [](std::unique_ptr<Ending>& e) {
            if (!e->done)
                return false;
            e->thread.join();
            return true;
        });
        if (fds[3].revents)
            LinksChanged();
        // New connections join m_connections after this round's indices have been used, so they
        // are first polled in the next round.
        if (fds[1].revents)
            Accept();
    }
}

void Server::LinksChanged() {
    char buffer[16384];
    bool lost = false;
    std::vector<int> gone;
    // Reads until the non-blocking socket is empty. ENOBUFS means the kernel dropped messages, so
    // reading continues and every owner's tunnel is checked afterwards.
    while (true) {
        const ssize_t got = recv(m_linkFd, buffer, sizeof buffer, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            lost = errno == ENOBUFS; // notifications were dropped: look at every tunnel
            if (!lost)
                break;
            continue;
        }
        int left = static_cast<int>(got);
        // NLMSG_OK and NLMSG_NEXT walk the messages packed into one datagram. Each RTM_DELLINK
        // long enough to hold an ifinfomsg yields the removed interface's index.
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left))
            if (h->nlmsg_type == RTM_DELLINK && h->nlmsg_len >= NLMSG_LENGTH(sizeof(ifinfomsg)))
                gone.push_back(static_cast<const ifinfomsg*>(NLMSG_DATA(h))->ifi_index);
    }
    if (lost) {
        // After a loss, each owner's tunnel is looked up by index alone. Only an index the table
        // reports as absent counts as gone; a failed look-up does not.
        for (const int index : m_helper.TunnelsOfOwners()) {
            Link link;
            bool found = false;
            std::string error;
            if (m_table.FindLink("", index, &link, &found, &error) && !found)
                gone.push_back(index);
        }
    }
    for (const int index : gone) {
        const Outcome outcome = m_helper.TunnelGone(index);
        // Interfaces whose outcome carries this message are not logged, so removals of unrelated
        // interfaces leave no log lines.
        if (outcome.message != "no owner's tunnel")
            Log("interface " + std::to_string(index) + " went away: " + Hex(outcome.code) + " " + outcome.message);
    }
}

// Answers a socket that never joined m_connections through a temporary Connection, so the log and
// the reply look like any other answer; the socket is then closed directly.
void Server::Refuse(int fd, const ucred& peer, Code code, const std::string& message) {
    Connection c;
    c.fd = fd;
    c.peer = peer;
    Answer(c, code, message, "connection");
    close(fd);
}

void Server::Accept() {
    // Drains the backlog, taking one connection per pass until accept4 fails, normally with
    // EAGAIN.
    while (true) {
        const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE) {
                // Out of descriptors: the waiting connection would keep the socket readable and
                // the loop spinning. The spare descriptor makes room to take it and refuse it;
                // without one, listening pauses for a moment.
                if (m_spareFd >= 0) {
                    // Closing the spare frees exactly one descriptor for this accept. The spare is
                    // reopened afterwards, so the next shortage can be met the same way.
                    close(m_spareFd);
                    const int refused = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
                    if (refused >= 0)
                        close(refused);
                    m_spareFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
                    Log("out of file descriptors: a connection was refused");
                    continue;
                }
                // Without a spare, the listen entry stays out of poll for 100 ms and Run's wait
                // ends then, so the waiting connection does not keep waking the loop.
                m_acceptPausedUntilMs = NowMs() + 100;
                Log("out of file descriptors: not accepting for 100 ms");
            } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
                Log(ErrnoText("accept", errno));
            }
            return;
        }
        ucred peer{};
        socklen_t size = sizeof peer;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
            Log(ErrnoText("peer credentials", errno));
            close(fd);
            continue;
        }
        // Counts this uid's open connections, including those waiting on a look-up. Refused
        // connections are never added.
        int ofUser = 0;
        for (const Connection& c : m_connections)
            ofUser += c.peer.uid == peer.uid;
        // The total is checked first. With 64 connections open, the 65th gets the total-quota
        // message even if its user has fewer than 4.
        if (static_cast<int>(m_connections.size()) >= kConnections) {
            Refuse(fd, peer, kQuotaExceeded,
                   "the helper has " + std::to_string(kConnections) + " connections open, its most");
            continue;
        }
        if (ofUser >= kConnectionsPerUser) {
            Refuse(fd, peer, kQuotaExceeded,
                   "uid " + std::to_string(peer.uid) + " has " + std::to_string(kConnectionsPerUser) +
                       " connections open, its most");
            continue;
        }
        Connection c;
        c.fd = fd;
        c.peer = peer;
        c.caller.id.uid = peer.uid;
        c.caller.id.pid = peer.pid;
        c.caller.user = UserName(peer.uid);
        c.caller.pidfd = PeerPidfd(fd, peer.pid, peer.uid);
        // The start time names the process in the record; read after the pidfd is taken and
        // checked while it still runs, it is that process's.
        if (c.caller.pidfd < 0 || !ProcessStartTime(peer.pid, &c.caller.id.startTime) ||
            !PidfdAlive(c.caller.pidfd)) {
            // errno is taken before Refuse, whose logging and send could change it. It separates
            // running out of descriptors from a caller that has already gone.
            const int error = errno;
            if (c.caller.pidfd >= 0)
                close(c.caller.pidfd);
            Refuse(fd, peer, kAccessDenied,
                   error == EMFILE || error == ENFILE
                       ? "out of file descriptors: the calling process cannot be watched"
                       : "the calling process cannot be watched (gone already?)");
            continue;
        }
        // The request deadline starts at accept, not at the first data.
        c.deadlineMs = NowMs() + m_options.requestTimeoutMs;
        m_connections.push_back(std::move(c));
    }
}

bool Server::Read(Connection& c) {
    char chunk[65536];
    while (true) {
        // Never hold more than a whole request of the largest size and one byte.
        const std::size_t limit = kMaxRequestBytes + 16;
        // want shrinks as received grows and is 0 once the limit is reached. recv is then skipped,
        // and a frame CheckFrame still finds incomplete is answered as cut short at the
        // end-of-stream check.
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
        // The frame is checked after every read, including a read that returned no bytes.
        const FrameCheck check = CheckFrame(c.received);
        if (check.status == FrameStatus::Bad) {
            Answer(c, kBadRequest, check.error, "request");
            return true;
        }
        if (check.status == FrameStatus::Complete) {
            ParsedRequest parsed = ParseRequest(c.received);
            // The buffer is released before serving; a connection waiting on a look-up keeps only
            // its parsed request, in pending.
            c.received.clear();
            c.received.shrink_to_fit();
            if (parsed.code != kOk) {
                Answer(c, parsed.code, parsed.error, "request");
                return true;
            }
            // Serve's result is passed on: false keeps the connection open for its look-up.
            return Serve(c, parsed.request);
        }
        // A zero count is end of stream from the peer, or the full buffer described above. Either
        // way the incomplete request is answered and the connection ends.
        if (got == 0) {
            Answer(c, kBadRequest, c.received.empty() ? "no request" : "request cut short", "request");
            return true;
        }
    }
}

bool Server::Serve(Connection& c, const Request& r) {
    Outcome outcome;
    if (r.operation == Operation::AddRoute) {
        Tunnel tunnel;
        // An entry that is not a valid interface name skips the link search and reaches AddRoute
        // with tunnel left default-constructed.
        if (ValidInterfaceName(r.entryName)) {
            Link link;
            std::string error;
            // A failed search answers with the table's error. A search that succeeds but finds no
            // link is handled below instead.
            if (!m_table.FindLink(r.entryName, 0, &link, &tunnel.found, &error)) {
                Answer(c, kFailed, error, Describe(r));
                return true;
            }
            if (!tunnel.found) {
                // Not a link of that name: NetworkManager's VPN connection of that name, asked on
                // a thread so that a slow NetworkManager holds up this request only.
                c.pending = r;
                c.lookup = std::make_shared<Lookup>();
                // The thread shares the Lookup and captures the eventfd number and copies of the
                // name and user, not the connection, because connections move within m_connections
                // each round.
                auto lookup = c.lookup;
                const int wake = m_wakeFd;
                const std::string name = r.entryName;
                const std::string user = c.caller.user;
                // The result and done are set under the mutex, and the eventfd write then wakes
                // Run, which sees done on its next pass.
                lookup->thread = std::thread([lookup, wake, name, user] {
                    VpnTunnel found = FindNetworkManagerVpn(name, user, kLookupMs);
                    std::lock_guard lock(lookup->mutex);
                    lookup->result = std::move(found);
                    lookup->done = true;
                    const std::uint64_t one = 1;
                    (void)!write(wake, &one, sizeof one);
                });
                return false;
            }
            tunnel.index = link.index;
            tunnel.device = link.name;
            // The caller owns a TUN link only when the kernel reports the caller's uid as its
            // owner. A TUN device without an owner, or any other kind of link, is not the
            // caller's.
            tunnel.callerOwns = link.kind == "tun" && link.tunOwner == static_cast<long>(c.peer.uid);
            // Describes the link for the answer: a bridge link gives "a bridge device, not a
            // tunnel", and a link with no kind gives "a physical device, not a tunnel".
            tunnel.how = link.kind == "tun" ? (link.tunOwner < 0 ? "a TUN device without owner"
                                                                 : "a TUN device of uid " + std::to_string(link.tunOwner))
                                            : "a " + (link.kind.empty() ? std::string("physical") : link.kind) +
                                                  " device, not a tunnel";
        }
        outcome = m_helper.AddRoute(r, c.caller, tunnel);
    } else if (r.operation == Operation::RemoveRoute) {
        outcome = m_helper.RemoveRoute(r, c.caller);
    } else {
        // Any operation other than AddRoute and RemoveRoute is served as CheckRoute.
        outcome = m_helper.CheckRoute(c.caller);
    }
    Answer(c, outcome.code, outcome.message, Describe(r));
    return true;
}

void Server::FinishLookup(Connection& c) {
    // Run calls this only after seeing done, so the join waits only for the thread to return.
    c.lookup->thread.join();
    const VpnTunnel found = std::move(c.lookup->result);
    c.lookup.reset();
    Tunnel tunnel;
    if (found.found) {
        Link link;
        std::string error;
        // The device NetworkManager named is looked up in the table for its index and name;
        // tunnel.found is whatever this search reports.
        m_table.FindLink(found.device, 0, &link, &tunnel.found, &error);
        tunnel.index = link.index;
        tunnel.device = link.name;
        // The caller owns the connection when its user name is among the permitted users. An empty
        // caller name never matches.
        for (const std::string& user : found.users)
            tunnel.callerOwns = tunnel.callerOwns || (!c.caller.user.empty() && user == c.caller.user);
        tunnel.how = "NetworkManager's VPN connection" +
                     std::string(tunnel.callerOwns ? " of " + c.caller.user : ", not permitted to " + c.caller.user);
    }
    if (!found.error.empty())
        Log(Peer(c.peer) + ": NetworkManager: " + found.error);
    // AddRoute runs with the request kept in pending and the caller as recorded at accept.
    const Outcome outcome = m_helper.AddRoute(c.pending, c.caller, tunnel);
    Answer(c, outcome.code, outcome.message, Describe(c.pending));
}

void Server::Answer(Connection& c, Code code, const std::string& message, const std::string& what) {
    std::string safe = message;
    // Unlike Log, this also replaces bytes from 0x80 up, so the reply and the logged message carry
    // only printable ASCII.
    for (char& ch : safe)
        if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) >= 0x7F)
            ch = '?';
    Log(Peer(c.peer) + ": " + what + " -> " + Hex(code) + " " + safe);
    const std::string reply = EncodeReply(code, safe);
    // The reply is small; a peer that does not read it loses it, the helper does not wait.
    (void)!send(c.fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

} // namespace routed
