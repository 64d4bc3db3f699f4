#pragma once

// A network namespace of the test's own with a tunnel interface named after the entry and a
// default route through a veth peer, the route helper program started inside it, and ways to
// read the routing table and to speak the helper's request format directly.
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <sys/types.h>
#include <sys/un.h>
#include <vector>

namespace routedtest {

constexpr char kEntry[] = "Quorvane_L2TP";

// The helper's answers, as the reply text has them.
constexpr char kOk[] = "0x00000000";
constexpr char kBadRequest[] = "0x8007000d";
constexpr char kInvalidArgument[] = "0x80070057";
constexpr char kAccessDenied[] = "0x80070005";
constexpr char kConflict[] = "0x800700b7";
constexpr char kQuota[] = "0x80070718";
constexpr char kRoutesMissing[] = "0x80070490";
constexpr char kGateway[] = "10.99.0.1";
constexpr char kUplink[] = "v0";
constexpr int kProtocol = 213;

// Moves this thread (the test's) into a fresh network namespace: loopback up, veth pair v0/v1
// with 10.99.0.2/24 and 2001:db8:99::2/64 on v0 and the default routes via 10.99.0.1 and
// 2001:db8:99::1, and a TUN interface named kEntry without owner, up. False (the test should
// skip) when the process may not make namespaces.
bool EnterNamespace(std::string* why);

// Waits (a bounded number of short real pauses) until the helper has acted on something it
// learns asynchronously, such as a process ending.
bool Eventually(const std::function<bool()>& done);

// Runs a shell command line in the namespace; its exit status.
int Run(const std::string& command);

// Every IPv4 route of the main table, as `ip -j route` gives it.
nlohmann::json Routes();
// "dst dev gateway metric" lines of the routes with our protocol number, sorted.
std::vector<std::string> OwnRoutes();
// "dst proto" lines of the routes with another protocol, sorted.
std::vector<std::string> OtherRoutes();
// Both routing tables (IPv4 and IPv6 main), as `ip -j` gives them: what "nothing changed" compares.
std::string AllRoutes();

// Users that are not root, for callers in the socket's group (the tests' socket group is root).
constexpr uid_t kUserA = 61001;
constexpr uid_t kUserB = 61002;
// Makes a TUN interface owned by the user, up.
bool MakeTun(const std::string& name, uid_t owner);

class Helper {
public:
    Helper();
    ~Helper();
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    // Starts build/quorvane-routed on a socket in a fresh folder under /tmp (group root), its
    // record in the folder's "state", with the further options given, and waits until it
    // accepts connections.
    bool Start(const std::vector<std::string>& options = {});
    // SIGTERM and wait (true when it ended with status 0).
    bool Stop();
    // SIGKILL and wait.
    void Kill();

    const std::string& SocketPath() const { return m_socket; }
    const std::string& Folder() const { return m_folder; }
    pid_t Pid() const { return m_pid; }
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
// The address of a socket path, made before a fork so the child only makes system calls.
sockaddr_un SocketAddress(const std::string& path);
// Sends raw bytes as one request and reads the reply (the write side is shut after sending).
Reply SendRaw(const std::string& socketPath, const std::string& bytes, bool shutWrite = true);
// Sends the fields as a well-formed request.
Reply Call(const std::string& socketPath, const std::vector<std::string>& fields);

// A caller process of its own (routed_caller.py), as root or as another user in the socket's
// group, that asks over several connections and holds its routes until it ends.
class Caller {
public:
    Caller() = default;
    ~Caller();
    Caller(const Caller&) = delete;
    Caller& operator=(const Caller&) = delete;

    bool Start(const std::string& socketPath, uid_t uid);
    Reply Call(const std::vector<std::string>& fields);
    pid_t Pid() const { return m_pid; }
    // SIGKILL and wait.
    void Kill();

private:
    pid_t m_pid = -1;
    int m_in = -1;
    FILE* m_out = nullptr;
};

} // namespace routedtest
