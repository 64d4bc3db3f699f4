/*
 * Gives the helper's tests a fresh network namespace, readers of the main routing table and two
 * ways to reach the helper. Helper forks the helper binary into a temporary folder holding its
 * socket, state and stderr log, and Start returns once a connection is accepted. Call and SendRaw
 * speak the netstring framing directly as the test process, while Caller forks a Python script
 * under a chosen uid and trades one line per request with it. OwnRoutes and OtherRoutes split
 * routes by kProtocol, so tests can check both what the helper added and what it left alone.
 */
#include "RoutedTestSupport.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace routedtest {

namespace {

// Returns all the command wrote to stdout; a failed popen gives an empty string and the exit
// status is dropped, so an empty result cannot be told from a failure.
std::string Capture(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

// Takes one "length:content," from the front of text and erases it, so repeated calls walk a
// sequence: "3:abc,rest" gives content "abc" and leaves "rest". A missing or leading colon, short
// text or a missing comma returns false with text unchanged.
bool TakeNetstring(std::string& text, std::string& content) {
    const auto colon = text.find(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    const std::size_t length = std::stoul(text.substr(0, colon));
    if (text.size() < colon + 1 + length + 1 || text[colon + 1 + length] != ',')
        return false;
    content = text.substr(colon + 1, length);
    text.erase(0, colon + 1 + length + 1);
    return true;
}

} // namespace

// Moves the calling process into a new network namespace, so every ip command and helper started
// afterwards sees only its links. The setup gives a veth pair with IPv4 and IPv6 default routes
// and an up TUN link named Quorvane_L2TP. On failure why holds a reason suited to GTEST_SKIP.
bool EnterNamespace(std::string* why) {
    if (geteuid() != 0) {
        *why = "needs root to make a network namespace";
        return false;
    }
    if (unshare(CLONE_NEWNET) != 0) {
        *why = std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
        return false;
    }
    const char* setup = "ip link set lo up && ip link add v0 type veth peer name v1 && "
                        "ip addr add 10.99.0.2/24 dev v0 && ip -6 addr add 2001:db8:99::2/64 dev v0 nodad && "
                        "ip link set v0 up && ip link set v1 up && "
                        "ip route add default via 10.99.0.1 dev v0 && "
                        "ip -6 route add default via 2001:db8:99::1 dev v0 && "
                        "ip tuntap add dev Quorvane_L2TP mode tun && ip link set Quorvane_L2TP up";
    if (Run(setup) != 0) {
        *why = "setting up the namespace failed";
        return false;
    }
    return true;
}

// Polls every 10 ms up to 500 times, about five seconds, then asks once more so a condition that
// turns true during the last sleep still counts.
bool Eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 500; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// Decodes std::system's status into the command's exit code, or -1 when it did not exit normally,
// such as when a signal ended it.
int Run(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Parses without exceptions (the third argument is false); output that fails to parse or is not an
// array gives an empty array, so callers can iterate without checks.
nlohmann::json Routes() {
    const std::string out = Capture("ip -j route show table main");
    auto parsed = nlohmann::json::parse(out, nullptr, false);
    return parsed.is_array() ? parsed : nlohmann::json::array();
}

namespace {

// A route without a protocol field counts as boot; a name and a number both come back as text, so
// they compare with std::to_string(kProtocol).
std::string Protocol(const nlohmann::json& route) {
    if (!route.contains("protocol"))
        return "boot";
    return route["protocol"].is_string() ? route["protocol"].get<std::string>()
                                         : std::to_string(route["protocol"].get<int>());
}

} // namespace

// Describes each route of kProtocol as "dst dev D [via G] metric M", with a missing metric shown
// as 0, and sorts the lines so snapshots compare equal whatever order ip lists them in.
std::vector<std::string> OwnRoutes() {
    std::vector<std::string> lines;
    for (const auto& r : Routes()) {
        if (Protocol(r) != std::to_string(kProtocol))
            continue;
        std::string line = r.value("dst", "?") + " dev " + r.value("dev", "?");
        if (r.contains("gateway"))
            line += " via " + r["gateway"].get<std::string>();
        line += " metric " + std::to_string(r.value("metric", 0));
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Raw JSON of both families' main tables concatenated, compared whole before and after a refused
// request to show neither changed.
std::string AllRoutes() {
    return Capture("ip -j route show table main") + Capture("ip -j -6 route show table main");
}

// True only if creating the TUN device owned by owner and bringing it up both exit 0.
bool MakeTun(const std::string& name, uid_t owner) {
    return Run("ip tuntap add dev " + name + " mode tun user " + std::to_string(owner) + " && ip link set " + name +
               " up") == 0;
}

// The complement of OwnRoutes: each other route as "dst proto P", sorted.
std::vector<std::string> OtherRoutes() {
    std::vector<std::string> lines;
    for (const auto& r : Routes())
        if (Protocol(r) != std::to_string(kProtocol))
            lines.push_back(r.value("dst", "?") + " proto " + Protocol(r));
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Each Helper gets its own mkdtemp folder for the socket under run/, the log and the state, so
// helpers never share files and the destructor removes them at once.
Helper::Helper() {
    char folder[] = "/tmp/quorvane-routed-XXXXXX";
    if (mkdtemp(folder)) {
        m_folder = folder;
        chmod(folder, 0755); // others may reach the socket's folder; the socket's own mode decides
    }
    m_socket = m_folder + "/run/routed.sock";
    m_logFile = m_folder + "/helper.log";
}

Helper::~Helper() {
    if (m_pid > 0)
        Kill();
    if (!m_folder.empty())
        Run("rm -rf '" + m_folder + "'");
}

// Passes the socket, root as the socket's group, the state path and any extra options; the child
// appends stderr to the log, so a restarted helper writes to the same log.
bool Helper::Start(const std::vector<std::string>& options) {
    const std::string program = std::string(QUORVANE_BINARY_DIR) + "/quorvane-routed";
    // The argument list is made before the fork: the child only makes system calls.
    std::vector<std::string> args{program, "--socket", m_socket, "--group", "root", "--state", m_folder + "/state"};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    m_pid = fork();
    if (m_pid == 0) {
        const int log = open(m_logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        dup2(log, STDERR_FILENO);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // Ready when a connection is accepted (the socket exists before it listens only briefly).
    for (int i = 0; i < 1000; ++i) {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", m_socket.c_str());
        const bool up = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        if (up)
            return true;
        int status;
        // A child that has already exited, for example with 127 from a failed exec, ends the wait
        // at once; otherwise up to 1000 tries of 10 ms, about ten seconds.
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Asks for a clean end with SIGTERM and waits for it, true only for exit status 0; Kill uses
// SIGKILL instead. Both reap the child and reset m_pid, so a second call does nothing.
bool Helper::Stop() {
    if (m_pid <= 0)
        return false;
    kill(m_pid, SIGTERM);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Helper::Kill() {
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

std::string Helper::Log() const {
    std::ifstream file(m_logFile);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// snprintf cuts a path longer than sun_path instead of writing past it.
sockaddr_un SocketAddress(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    return address;
}

// The size counts bytes: "AddRoute" gives "8:AddRoute,".
std::string Netstring(const std::string& content) {
    return std::to_string(content.size()) + ":" + content + ",";
}

// Sends the bytes as given, optionally closes the sending side so the helper sees end of input,
// then reads until the helper closes. The answer is one netstring holding code then message;
// received is set only when all three parse. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE
// here.
Reply SendRaw(const std::string& socketPath, const std::string& bytes, bool shutWrite) {
    Reply reply;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return reply;
    }
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<std::size_t>(n);
    }
    if (shutWrite)
        shutdown(fd, SHUT_WR);
    std::string received;
    char buffer[4096];
    ssize_t n;
    while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0)
        received.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    std::string body;
    if (TakeNetstring(received, body) && TakeNetstring(body, reply.code) &&
        TakeNetstring(body, reply.message))
        reply.received = true;
    return reply;
}

// Wraps each field in a netstring and the whole in one more, the framing CheckFrame expects.
Reply Call(const std::string& socketPath, const std::vector<std::string>& fields) {
    std::string body;
    for (const std::string& f : fields)
        body += Netstring(f);
    return SendRaw(socketPath, Netstring(body));
}

} // namespace routedtest

namespace routedtest {

Caller::~Caller() {
    Kill();
}

// Pipes are O_CLOEXEC so other children never inherit them, while dup2 gives the script its own
// stdin and stdout. For a non-root uid, setpriv sets real and effective uid and gid to that
// number, with group 0 alone, before python3 runs.
bool Caller::Start(const std::string& socketPath, uid_t uid) {
    int input[2], output[2];
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0)
        return false;
    const std::string script = std::string(QUORVANE_SOURCE_DIR) + "/tests/services/routed/routed_caller.py";
    const std::string reuid = "--reuid=" + std::to_string(uid);
    const std::string regid = "--regid=" + std::to_string(uid);
    m_pid = fork();
    if (m_pid == 0) {
        dup2(input[0], STDIN_FILENO);
        dup2(output[1], STDOUT_FILENO);
        if (uid == 0)
            execl("/usr/bin/python3", "python3", script.c_str(), socketPath.c_str(), nullptr);
        else // in the socket's group (root in the tests), as the helper's users are in netdev
            execl("/usr/bin/setpriv", "setpriv", reuid.c_str(), regid.c_str(), "--groups=0", "/usr/bin/python3",
                  script.c_str(), socketPath.c_str(), nullptr);
        _exit(127);
    }
    // Closing the child's ends here makes EOF on m_out mean the script itself is gone.
    close(input[0]);
    close(output[1]);
    m_in = input[1];
    m_out = fdopen(output[0], "r");
    return m_pid > 0 && m_out;
}

// Fields go as one tab-separated line with newlines escaped as \n, so no field can end the line
// early; the answer "code message" splits at its first space, and an empty code or "none" leaves
// received false.
Reply Caller::Call(const std::vector<std::string>& fields) {
    Reply reply;
    std::string line;
    for (const std::string& f : fields) {
        std::string escaped;
        for (const char c : f)
            escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
        line += (line.empty() ? "" : "\t") + escaped;
    }
    line += '\n';
    std::size_t sent = 0;
    while (sent < line.size()) {
        const ssize_t n = write(m_in, line.data() + sent, line.size() - sent);
        if (n <= 0)
            return reply;
        sent += static_cast<std::size_t>(n);
    }
    std::string answer;
    int c;
    while ((c = fgetc(m_out)) != EOF && c != '\n')
        answer += static_cast<char>(c);
    const auto blank = answer.find(' ');
    reply.code = answer.substr(0, blank);
    reply.message = blank == std::string::npos ? "" : answer.substr(blank + 1);
    reply.received = reply.code != "none" && !reply.code.empty();
    return reply;
}

// Kills the script with SIGKILL, reaps it and closes both pipe ends, resetting each handle, so the
// destructor's call after an explicit Kill does nothing more.
void Caller::Kill() {
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    if (m_in >= 0)
        close(m_in);
    m_in = -1;
    if (m_out)
        fclose(m_out);
    m_out = nullptr;
}

} // namespace routedtest
