#pragma once

// The helper's socket: accepts connections, reads one request from each (without letting a slow
// or silent client hold up the others), answers it, and watches the processes that hold
// blacklist routes so their routes go when they end.
#include "services/routed/RouteHelper.h"

#include <cstdint>
#include <map>
#include <string>
#include <sys/socket.h>
#include <sys/types.h>
#include <vector>

namespace routed {

struct ServerOptions {
    std::string socketPath = "/run/quorvane/routed.sock";
    std::string group = "netdev";
    int requestTimeoutMs = 5000; // a connection must deliver its whole request in this time
    int maxConnections = 16;
};

class Server {
public:
    Server(ServerOptions options, RouteHelper& helper) : m_options(std::move(options)), m_helper(helper) {}
    ~Server();

    // Takes the socket systemd passed (socket activation) or makes the socket at the path:
    // folder made if missing, mode 0660, owner root, the options' group. False with a reason.
    bool Listen(std::string* error);

    // Serves until SIGTERM or SIGINT.
    int Run();

private:
    struct Connection {
        int fd = -1;
        ucred peer{};
        std::int64_t deadlineMs = 0;
        std::string received;
    };

    void Accept();
    // Reads what has arrived; true when the connection is done with (answered or dropped).
    bool Read(Connection& connection);
    void Answer(Connection& connection, Code code, const std::string& message, const std::string& what);
    void Watch(pid_t pid);
    void Unwatch(pid_t pid);
    void ClientEnded(pid_t pid);

    ServerOptions m_options;
    RouteHelper& m_helper;
    int m_listenFd = -1;
    int m_signalFd = -1;
    std::vector<Connection> m_connections;
    std::map<pid_t, int> m_watched; // process -> pidfd
};

// One log line on standard error (the journal when run by systemd).
void Log(const std::string& line);

} // namespace routed
