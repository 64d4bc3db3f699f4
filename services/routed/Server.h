#pragma once

// The helper's socket: accepts connections, reads one request from each (without letting a slow
// or silent client hold up the others), answers it, and watches the processes that hold routes
// (so their routes go when they end) and the tunnels (so their owners' routes go with them).
//
// Who may ask how much: every connection is tied to its caller (SO_PEERCRED and a pidfd taken at
// accept). A user has at most kConnectionsPerUser connections open at once and all users together
// kConnections; a connection beyond either is answered at once with the quota code and closed, so
// nobody queues behind silent connections. A connection has requestTimeoutMs to deliver its
// request. NetworkManager look-ups run on a thread of their own, within kLookupMs, while the
// others are served.
#include "services/routed/RouteHelper.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/types.h>
#include <vector>

namespace routed {

constexpr int kConnectionsPerUser = 4;
constexpr int kConnections = 64;
constexpr int kLookupMs = 1000;
// How long ending a gone client's NetworkManager connection may take (on a thread of its own).
constexpr int kEndingMs = 5000;

struct ServerOptions {
    std::string socketPath = "/run/quorvane/routed.sock";
    std::string group = "netdev";
    int requestTimeoutMs = 5000; // a connection must deliver its whole request in this time
};

class Server {
public:
    Server(ServerOptions options, RouteHelper& helper, RouteTable& table);
    ~Server();

    // Takes the socket systemd passed (socket activation) or makes the socket at the path:
    // folder made if missing, mode 0660, owner root, the options' group. False with a reason.
    bool Listen(std::string* error);

    // Serves until SIGTERM or SIGINT. The routes stay: the record lets the next run take them up.
    int Run();

    // A client that is gone may have left its NetworkManager tunnel up: asks NetworkManager, on a
    // thread of its own, to deactivate that connection (EndNetworkManagerVpn says which one it
    // is). A tunnel that is a link of the entry's own name (not NetworkManager's) is left alone.
    void EndTunnelOf(const OwnerTunnel& tunnel);

    struct Lookup;
    struct Ending;

private:
    struct Connection {
        int fd = -1;
        ucred peer{};
        Caller caller;
        std::int64_t deadlineMs = 0;
        std::string received;
        Request pending;                 // an AddRoute waiting for its NetworkManager look-up
        std::shared_ptr<Lookup> lookup;
    };

    void Accept();
    // Reads what has arrived; true when the connection is done with (answered or dropped).
    bool Read(Connection& connection);
    // Serves a whole request; false when it waits for a look-up.
    bool Serve(Connection& connection, const Request& request);
    void FinishLookup(Connection& connection);
    void Answer(Connection& connection, Code code, const std::string& message, const std::string& what);
    void Refuse(int fd, const ucred& peer, Code code, const std::string& message);
    void LinksChanged();
    void Close(Connection& connection);

    ServerOptions m_options;
    RouteHelper& m_helper;
    RouteTable& m_table;
    int m_listenFd = -1;
    int m_signalFd = -1;
    int m_wakeFd = -1;  // look-up threads say they are done
    int m_linkFd = -1;  // the kernel's link notifications
    int m_spareFd = -1; // given up to accept (and refuse) a connection when descriptors run out
    std::int64_t m_acceptPausedUntilMs = 0;
    std::vector<Connection> m_connections;
    std::vector<std::unique_ptr<Ending>> m_endings; // joined once done, and at the end
};

// One log line on standard error (the journal when run by systemd).
void Log(const std::string& line);

} // namespace routed
