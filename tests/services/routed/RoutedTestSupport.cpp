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
                        "ip addr add 10.99.0.2/24 dev v0 && ip link set v0 up && ip link set v1 up && "
                        "ip route add default via 10.99.0.1 dev v0 && "
                        "ip tuntap add dev Quorvane_L2TP mode tun && ip link set Quorvane_L2TP up";
    if (Run(setup) != 0) {
        *why = "setting up the namespace failed";
        return false;
    }
    return true;
}

int Run(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

nlohmann::json Routes() {
    const std::string out = Capture("ip -j route show table main");
    auto parsed = nlohmann::json::parse(out, nullptr, false);
    return parsed.is_array() ? parsed : nlohmann::json::array();
}

namespace {

std::string Protocol(const nlohmann::json& route) {
    if (!route.contains("protocol"))
        return "boot";
    return route["protocol"].is_string() ? route["protocol"].get<std::string>()
                                         : std::to_string(route["protocol"].get<int>());
}

} // namespace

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

std::vector<std::string> OtherRoutes() {
    std::vector<std::string> lines;
    for (const auto& r : Routes())
        if (Protocol(r) != std::to_string(kProtocol))
            lines.push_back(r.value("dst", "?") + " proto " + Protocol(r));
    std::sort(lines.begin(), lines.end());
    return lines;
}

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

bool Helper::Start(const std::vector<std::string>& options) {
    const std::string program = std::string(QUORVANE_BINARY_DIR) + "/quorvane-routed";
    // The argument list is made before the fork: the child only makes system calls.
    std::vector<std::string> args{program, "--socket", m_socket, "--group", "root"};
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
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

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

std::string Netstring(const std::string& content) {
    return std::to_string(content.size()) + ":" + content + ",";
}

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

Reply Call(const std::string& socketPath, const std::vector<std::string>& fields) {
    std::string body;
    for (const std::string& f : fields)
        body += Netstring(f);
    return SendRaw(socketPath, Netstring(body));
}

} // namespace routedtest
