#pragma once

// A network namespace of the test's own with a tunnel interface named after the entry and a
// default route through a veth peer, the route helper program started inside it, and ways to
// read the routing table and to speak the helper's request format directly.
#include <nlohmann/json.hpp>

#include <string>
#include <sys/types.h>
#include <vector>

namespace routedtest {

constexpr char kEntry[] = "Quorvane_L2TP";
constexpr char kGateway[] = "10.99.0.1";
constexpr char kUplink[] = "v0";
constexpr int kProtocol = 213;

// Moves this thread (the test's) into a fresh network namespace: loopback up, veth pair v0/v1
// with 10.99.0.2/24 on v0 and the default route via 10.99.0.1, and a TUN interface named
// kEntry, up. False (the test should skip) when the process may not make namespaces.
bool EnterNamespace(std::string* why);

// Runs a shell command line in the namespace; its exit status.
int Run(const std::string& command);

// Every IPv4 route of the main table, as `ip -j route` gives it.
nlohmann::json Routes();
// "dst dev gateway metric" lines of the routes with our protocol number, sorted.
std::vector<std::string> OwnRoutes();
// "dst proto" lines of the routes with another protocol, sorted.
std::vector<std::string> OtherRoutes();

class Helper {
public:
    Helper();
    ~Helper();
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    // Starts build/quorvane-routed on a socket in a fresh folder under /tmp (group root), with
    // the further options given, and waits until it accepts connections.
    bool Start(const std::vector<std::string>& options = {});
    // SIGTERM and wait (true when it ended with status 0).
    bool Stop();
    // SIGKILL and wait.
    void Kill();

    const std::string& SocketPath() const { return m_socket; }
    const std::string& Folder() const { return m_folder; }
    std::string Log() const; // what it wrote on standard error

private:
    pid_t m_pid = -1;
    std::string m_folder;
    std::string m_socket;
    std::string m_logFile;
};

struct Reply {
    bool received = false;
    std::string code; // "0x%08x"
    std::string message;
};

std::string Netstring(const std::string& content);
// Sends raw bytes as one request and reads the reply (the write side is shut after sending).
Reply SendRaw(const std::string& socketPath, const std::string& bytes, bool shutWrite = true);
// Sends the fields as a well-formed request.
Reply Call(const std::string& socketPath, const std::vector<std::string>& fields);

} // namespace routedtest
