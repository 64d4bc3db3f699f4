// The route helper program in a network namespace of the test's own: a TUN interface named
// after the entry and a default route through a veth peer. Routes are read back with `ip -j`.
#include "RoutedTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace routedtest;

namespace {

using Lines = std::vector<std::string>;

class RoutedHelper : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!EnterNamespace(&why))
            GTEST_SKIP() << why;
        ASSERT_TRUE(m_helper.Start()) << m_helper.Log();
    }

    Reply Add(const std::string& black, const std::string& white, const std::string& mode,
              const std::string& entry = kEntry) {
        return Call(m_helper.SocketPath(), {"AddRoute", black, white, entry, mode});
    }
    Reply Remove(const std::string& black) { return Call(m_helper.SocketPath(), {"RemoveRoute", black}); }

    Helper m_helper;
};

const char kWhite[] = "192.0.2.0/24, 198.51.100.7/32, 203.0.113.9/32";
const char kBlack[] = "198.18.0.0/15,192.0.2.0/28";

} // namespace

TEST_F(RoutedHelper, EachModeAddsExactlyItsRoutes) {
    struct Case {
        const char* mode;
        Lines routes;
    } cases[] = {
        {"1",
         {"192.0.2.0/24 dev Quorvane_L2TP metric 10", "198.51.100.7 dev Quorvane_L2TP metric 10",
          "203.0.113.9 dev Quorvane_L2TP metric 10"}},
        {"0",
         {"192.0.2.0/24 dev Quorvane_L2TP metric 10", "192.0.2.0/28 dev v0 via 10.99.0.1 metric 5",
          "198.18.0.0/15 dev v0 via 10.99.0.1 metric 5", "198.51.100.7 dev Quorvane_L2TP metric 10",
          "203.0.113.9 dev Quorvane_L2TP metric 10"}},
        {"-1",
         {"0.0.0.0/1 dev Quorvane_L2TP metric 10", "128.0.0.0/1 dev Quorvane_L2TP metric 10",
          "192.0.2.0/28 dev v0 via 10.99.0.1 metric 5", "198.18.0.0/15 dev v0 via 10.99.0.1 metric 5"}},
    };
    bool first = true;
    for (const Case& c : cases) {
        if (!first) { // a fresh namespace and helper for each mode
            m_helper.Stop();
            std::string why;
            ASSERT_TRUE(EnterNamespace(&why)) << why;
            ASSERT_TRUE(m_helper.Start());
        }
        first = false;
        const Lines others = OtherRoutes();
        const Reply reply = Add(kBlack, kWhite, c.mode);
        ASSERT_TRUE(reply.received);
        EXPECT_EQ(reply.code, kOk) << c.mode << ": " << reply.message;
        EXPECT_EQ(OwnRoutes(), c.routes) << "mode " << c.mode;
        EXPECT_EQ(OtherRoutes(), others) << "mode " << c.mode;
    }
    // In mode -1 the default route stays, and a blacklist prefix inside the tunnel's half stays
    // off the tunnel: the longest prefix wins.
    EXPECT_EQ(routedtest::Run("ip route get 192.0.2.5 | grep -q 'dev v0'"), 0);
    EXPECT_EQ(routedtest::Run("ip route get 192.0.2.200 | grep -q 'dev Quorvane_L2TP'"), 0);
    EXPECT_EQ(routedtest::Run("ip route show default | grep -q 'via 10.99.0.1 dev v0'"), 0);
}

TEST_F(RoutedHelper, RemoveRouteTakesOnlyOurBlacklistRoutes) {
    // Someone else's routes: one with the very destination and metric a blacklist route would
    // take, one with a destination of the blacklist at another metric.
    ASSERT_EQ(routedtest::Run("ip route add 198.18.0.0/15 via 10.99.0.1 proto static metric 5 && "
                              "ip route add 192.0.2.0/28 dev v0 proto boot metric 50"),
              0);
    const Lines others = OtherRoutes();
    const std::string before = Routes().dump();
    ASSERT_EQ(Add(kBlack, kWhite, "0").code, kOk);
    EXPECT_EQ(OwnRoutes(),
              (Lines{"192.0.2.0/24 dev Quorvane_L2TP metric 10", "192.0.2.0/28 dev v0 via 10.99.0.1 metric 5",
                     "198.51.100.7 dev Quorvane_L2TP metric 10", "203.0.113.9 dev Quorvane_L2TP metric 10"}));
    EXPECT_EQ(OtherRoutes(), others);

    const Reply removed = Remove(kBlack);
    EXPECT_EQ(removed.code, kOk) << removed.message;
    EXPECT_EQ(OwnRoutes(),
              (Lines{"192.0.2.0/24 dev Quorvane_L2TP metric 10", "198.51.100.7 dev Quorvane_L2TP metric 10",
                     "203.0.113.9 dev Quorvane_L2TP metric 10"}));
    // The others are exactly as they were, attributes and all; removing again changes nothing.
    EXPECT_EQ(Remove(kBlack).code, kOk);
    nlohmann::json after = nlohmann::json::array();
    for (const auto& r : Routes())
        if (!r.contains("protocol") || r["protocol"] != std::to_string(kProtocol))
            after.push_back(r);
    nlohmann::json expected = nlohmann::json::array();
    for (const auto& r : nlohmann::json::parse(before))
        expected.push_back(r);
    EXPECT_EQ(after, expected);
}

TEST_F(RoutedHelper, KilledClientLeavesNoRoutes) {
    // The client is a child process that asks and then waits to be killed. Everything it needs
    // is made before the fork, so it only makes system calls.
    const std::string request = Netstring(Netstring("AddRoute") + Netstring(kBlack) + Netstring(kWhite) +
                                          Netstring(kEntry) + Netstring("0"));
    sockaddr_un address = SocketAddress(m_helper.SocketPath());
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t client = fork();
    if (client == 0) {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            _exit(1);
        (void)!write(fd, request.data(), request.size());
        char reply[256];
        (void)!read(fd, reply, sizeof reply);
        (void)!write(ready[1], "x", 1);
        pause();
        _exit(0);
    }
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    close(ready[1]);
    EXPECT_EQ(OwnRoutes().size(), 5u);

    kill(client, SIGKILL);
    waitpid(client, nullptr, 0);
    // Its whitelist routes too, although its tunnel is still there.
    EXPECT_TRUE(Eventually([&] { return OwnRoutes().empty(); })) << m_helper.Log();
    EXPECT_NE(m_helper.Log().find("pid " + std::to_string(client) + " ended"), std::string::npos);
}

TEST_F(RoutedHelper, ARestartKeepsTheRoutesOfRunningOwnersAndRemovesTheRest) {
    ASSERT_EQ(routedtest::Run("ip route add 203.0.113.0/24 via 10.99.0.1 proto static"), 0);
    const Lines others = OtherRoutes();
    Caller live, dead;
    ASSERT_TRUE(live.Start(m_helper.SocketPath(), 0));
    ASSERT_TRUE(dead.Start(m_helper.SocketPath(), 0));
    ASSERT_EQ(live.Call({"AddRoute", kBlack, kWhite, kEntry, "0"}).code, kOk);
    ASSERT_EQ(dead.Call({"AddRoute", "198.51.100.0/25", "", kEntry, "0"}).code, kOk);
    const Lines liveRoutes{"192.0.2.0/24 dev Quorvane_L2TP metric 10", "192.0.2.0/28 dev v0 via 10.99.0.1 metric 5",
                           "198.18.0.0/15 dev v0 via 10.99.0.1 metric 5", "198.51.100.7 dev Quorvane_L2TP metric 10",
                           "203.0.113.9 dev Quorvane_L2TP metric 10"};

    m_helper.Kill(); // a crash (a stop for an upgrade is the same: the routes stay)
    dead.Kill();     // an owner that ends while no helper runs
    // A route of ours that nobody's record names (a helper that crashed before it wrote it down).
    ASSERT_EQ(routedtest::Run("ip route add 198.51.100.128/25 dev v0 proto 213 metric 5"), 0);
    EXPECT_EQ(OwnRoutes().size(), 7u);
    ASSERT_TRUE(m_helper.Start());
    EXPECT_EQ(OwnRoutes(), liveRoutes);
    EXPECT_EQ(OtherRoutes(), others);
    EXPECT_NE(m_helper.Log().find("took up 1 running owners, 1 gone; removed 2 routes"), std::string::npos)
        << m_helper.Log();

    // The restarted helper watches the owner it took up, with the routes it held.
    EXPECT_EQ(live.Call({"CheckRoute"}).code, kOk);
    live.Kill();
    EXPECT_TRUE(Eventually([] { return OwnRoutes().empty(); })) << m_helper.Log();
    EXPECT_EQ(OtherRoutes(), others);
}

TEST_F(RoutedHelper, BadInputIsRefusedWholeAndChangesNothing) {
    ASSERT_EQ(Add("198.18.0.0/15", "192.0.2.0/24", "0").code, kOk);
    const std::string before = Routes().dump();

    std::string many;
    for (int i = 0; i <= 100000; ++i)
        many += (i ? "," : "") + std::to_string(10 + i / 65536) + "." + std::to_string(i / 256 % 256) + "." +
                std::to_string(i % 256) + ".0/24";
    std::string goodThenBad;
    for (int i = 0; i < 1000; ++i)
        goodThenBad += "10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256) + "/32,";
    goodThenBad += "10.0.0.0/33";

    struct Case {
        const char* name;
        std::vector<std::string> fields;
        const char* code;
    } cases[] = {
        {"letters", {"AddRoute", "8.8.8.8,abc", "", kEntry, "0"}, kInvalidArgument},
        {"33 bits", {"AddRoute", "", "10.0.0.0/33", kEntry, "1"}, kInvalidArgument},
        {"three octets", {"AddRoute", "", "1.2.3", kEntry, "1"}, kInvalidArgument},
        {"empty entry", {"AddRoute", "", "1.2.3.0/24,,5.6.7.0/24", kEntry, "1"}, kInvalidArgument},
        {"the whole address space", {"AddRoute", "", "0.0.0.0/0", kEntry, "1"}, kInvalidArgument},
        {"IPv6 prefix", {"AddRoute", "2001:db8::/32", "", kEntry, "-1"}, kInvalidArgument},
        {"host name", {"AddRoute", "", "192.0.2.0/24, vpn.example.com", kEntry, "1"}, kInvalidArgument},
        {"bad after 1000 good", {"AddRoute", "", goodThenBad, kEntry, "1"}, kInvalidArgument},
        {"bad blacklist in mode 1", {"AddRoute", "x", "1.2.3.0/24", kEntry, "1"}, kInvalidArgument},
        {"100,001 entries", {"AddRoute", "", many, kEntry, "1"}, kInvalidArgument},
        {"unknown interface", {"AddRoute", "", "1.2.3.0/24", "nosuch0", "1"}, "0x80070490"},
        {"path as interface", {"AddRoute", "", "1.2.3.0/24", "../../etc/passwd", "1"}, kInvalidArgument},
        {"line feed in the name",
         {"AddRoute", "", "1.2.3.0/24", "v0\nquorvane-routed: forged", "1"},
         kInvalidArgument},
        {"mode 2", {"AddRoute", "", "1.2.3.0/24", kEntry, "2"}, kInvalidArgument},
        {"mode 99", {"AddRoute", "", "1.2.3.0/24", kEntry, "99"}, kInvalidArgument},
        {"mode text", {"AddRoute", "", "1.2.3.0/24", kEntry, "one"}, kInvalidArgument},
        {"bad removal", {"RemoveRoute", "198.18.0.0/15,x"}, kInvalidArgument},
        {"unknown operation", {"FlushRoutes", ""}, "0x80070032"},
        {"missing arguments", {"AddRoute", "", "1.2.3.0/24", kEntry}, kBadRequest},
    };
    for (const Case& c : cases) {
        const Reply reply = Call(m_helper.SocketPath(), c.fields);
        ASSERT_TRUE(reply.received) << c.name;
        EXPECT_EQ(reply.code, c.code) << c.name << ": " << reply.message;
        EXPECT_FALSE(reply.message.empty()) << c.name;
        EXPECT_EQ(Routes().dump(), before) << c.name;
    }

    struct Raw {
        const char* name;
        std::string bytes;
    } raws[] = {
        {"cut short", Netstring(Netstring("AddRoute") + Netstring("")).substr(0, 10)},
        {"longer than allowed", "99999999:"},
        {"not a netstring", "GET / HTTP/1.1\r\n\r\n"},
        {"nothing", ""},
    };
    for (const Raw& r : raws) {
        const Reply reply = SendRaw(m_helper.SocketPath(), r.bytes);
        ASSERT_TRUE(reply.received) << r.name;
        EXPECT_EQ(reply.code, kBadRequest) << r.name << ": " << reply.message;
        EXPECT_EQ(Routes().dump(), before) << r.name;
    }
    // Every refusal is logged with the peer, and the helper still serves.
    EXPECT_NE(m_helper.Log().find("-> 0x80070057 whitelist entry 1 \"10.0.0.0/33\""), std::string::npos)
        << m_helper.Log();
    EXPECT_EQ(Remove("198.18.0.0/15").code, kOk);
    // What a client sends never makes a log line of its own.
    EXPECT_EQ(m_helper.Log().find("\nquorvane-routed: forged"), std::string::npos);
}

TEST_F(RoutedHelper, AFailureHalfWayRemovesWhatTheRequestAdded) {
    // The tunnel is down: the blacklist routes go in first, then the kernel refuses the first
    // route through the tunnel.
    ASSERT_EQ(routedtest::Run("ip link set Quorvane_L2TP down"), 0);
    const std::string before = Routes().dump();
    const Reply reply = Add(kBlack, kWhite, "0");
    ASSERT_TRUE(reply.received);
    EXPECT_EQ(reply.code, "0x80004005") << reply.message;
    EXPECT_NE(reply.message.find("undone 2 routes"), std::string::npos) << reply.message;
    EXPECT_EQ(Routes().dump(), before);
}

TEST_F(RoutedHelper, NoDefaultRouteRefusesTheBlacklist) {
    ASSERT_EQ(routedtest::Run("ip route del default"), 0);
    const std::string before = Routes().dump();
    EXPECT_EQ(Add(kBlack, kWhite, "0").code, "0x800704cf");
    EXPECT_EQ(Routes().dump(), before);
    EXPECT_EQ(Add(kBlack, kWhite, "1").code, kOk); // mode 1 needs no default route
}

TEST_F(RoutedHelper, OnlyRootAndTheGroupMayOpenTheSocket) {
    struct stat info {};
    ASSERT_EQ(stat(m_helper.SocketPath().c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0660u);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_gid, 0u);                                      // the group the test named
    ASSERT_EQ(stat((m_helper.Folder() + "/run").c_str(), &info), 0); // made by the helper
    EXPECT_EQ(info.st_mode & 07777, 0755u);

    // Another user, in no group of the socket, is refused by the file system before the
    // helper hears of it.
    sockaddr_un address = SocketAddress(m_helper.SocketPath());
    const pid_t child = fork();
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        const bool refused =
            connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno == EACCES;
        _exit(refused ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    // Root may, and the request is logged with the peer's user and process.
    ASSERT_EQ(Add("", "192.0.2.0/24", "1").code, kOk);
    EXPECT_NE(m_helper.Log().find("uid 0 (root) pid " + std::to_string(getpid())), std::string::npos)
        << m_helper.Log();
}

TEST_F(RoutedHelper, ASilentClientDoesNotHoldUpOthersAndIsAnsweredAtItsDeadline) {
    m_helper.Stop();
    ASSERT_TRUE(m_helper.Start({"--request-timeout", "300"})) << m_helper.Log();
    const int silent = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = SocketAddress(m_helper.SocketPath());
    ASSERT_EQ(connect(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(send(silent, "12:", 3, 0), 3); // the beginning of a request, and then nothing
    EXPECT_EQ(Add("", "192.0.2.0/24", "1").code, kOk);
    // When its time is up the silent client is answered, and the helper closes the connection.
    std::string answer;
    char buffer[256];
    for (ssize_t n; (n = recv(silent, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(n));
    EXPECT_EQ(answer, Netstring(Netstring(kBadRequest) + Netstring("request not complete after 300 ms")));
    close(silent);
    EXPECT_TRUE(m_helper.Stop()); // ends cleanly on SIGTERM
}

TEST_F(RoutedHelper, SigtermLeavesTheRoutesOfRunningClientsToTheNextRun) {
    // A stop (an upgrade's restart) must not take a running tunnel's routes away: they stay, and
    // the next run takes them up with their owner.
    ASSERT_EQ(Add(kBlack, kWhite, "0").code, kOk); // this process is the client, and it runs on
    const Lines routes = OwnRoutes();
    ASSERT_EQ(routes.size(), 5u);
    EXPECT_TRUE(m_helper.Stop());
    EXPECT_NE(m_helper.Log().find("stopping on signal 15"), std::string::npos) << m_helper.Log();
    EXPECT_EQ(OwnRoutes(), routes);
    ASSERT_TRUE(m_helper.Start());
    EXPECT_EQ(OwnRoutes(), routes);
    EXPECT_EQ(Call(m_helper.SocketPath(), {"CheckRoute"}).code, kOk);
    // What the package's removal runs: every route of ours goes.
    EXPECT_TRUE(m_helper.Stop());
    const std::string program = std::string(QUORVANE_BINARY_DIR) + "/quorvane-routed";
    EXPECT_EQ(routedtest::Run(program + " --remove-all --state " + m_helper.Folder() + "/state 2>/dev/null"), 0);
    EXPECT_EQ(OwnRoutes(), Lines{});
}

TEST_F(RoutedHelper, ServesTheSocketSystemdPasses) {
    // What the socket unit does: open and listen, then start the helper with the socket as
    // descriptor 3 and LISTEN_PID/LISTEN_FDS naming it. The helper must not make a socket of its own.
    const std::string path = m_helper.Folder() + "/passed.sock";
    const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listening, 8), 0);
    const std::string program = std::string(QUORVANE_BINARY_DIR) + "/quorvane-routed";
    const std::string log = m_helper.Folder() + "/passed.log";
    const std::string state = m_helper.Folder() + "/passed-state";
    // A socket path of its own the helper would have to make a folder for.
    const std::string ownFolder = m_helper.Folder() + "/never";
    const std::string ownSocket = ownFolder + "/never.sock";
    const pid_t child = fork();
    if (child == 0) {
        dup2(listening, 3);
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        dup2(out, STDERR_FILENO);
        char pid[32];
        std::snprintf(pid, sizeof pid, "LISTEN_PID=%d", static_cast<int>(getpid()));
        char* const environment[] = {pid, const_cast<char*>("LISTEN_FDS=1"), nullptr};
        execle(program.c_str(), program.c_str(), "--socket", ownSocket.c_str(), "--state", state.c_str(),
               nullptr, environment);
        _exit(127);
    }
    close(listening);
    const Reply reply = Call(path, {"AddRoute", "", "192.0.2.0/24", kEntry, "1"});
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(reply.code, kOk) << reply.message;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(access(ownFolder.c_str(), F_OK), -1);
}

TEST_F(RoutedHelper, RunningOutOfDescriptorsRefusesConnectionsAndServesAgainAfter) {
    // The lowest descriptor number the helper has free (once it is done with the connection that
    // saw it ready): a limit there leaves it none.
    ASSERT_TRUE(Eventually([&] { return m_helper.Log().find("no request") != std::string::npos; }));
    std::set<int> open;
    const std::string fds = "/proc/" + std::to_string(m_helper.Pid()) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(fds))
        open.insert(std::stoi(entry.path().filename().string()));
    int lowestFree = 0;
    while (open.count(lowestFree))
        ++lowestFree;
    sockaddr_un address = SocketAddress(m_helper.SocketPath());
    // No room at all (accept itself fails: the spare descriptor makes room to refuse the waiting
    // connection), and room for a connection's socket but not for its pidfd.
    struct Case {
        int room;
        std::size_t refused;
    } cases[] = {{0, 3}, {1, 3}};
    for (const Case& c : cases) {
        ASSERT_EQ(routedtest::Run("prlimit --pid " + std::to_string(m_helper.Pid()) +
                                  " --nofile=" + std::to_string(lowestFree + c.room) + ":"),
                  0);
        std::vector<int> silent;
        for (int i = 0; i < 3; ++i) {
            silent.push_back(socket(AF_UNIX, SOCK_STREAM, 0));
            ASSERT_EQ(connect(silent.back(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        }
        // The connections it has no room for are closed at once: their reads end.
        std::size_t ended = 0;
        for (const int fd : silent) {
            timeval wait{2, 0};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            char byte;
            ended += recv(fd, &byte, 1, MSG_PEEK) >= 0;
        }
        EXPECT_EQ(ended, c.refused) << "room " << c.room << "\n" << m_helper.Log();
        for (const int fd : silent)
            close(fd);
    }
    EXPECT_NE(m_helper.Log().find("out of file descriptors: a connection was refused"), std::string::npos);
    EXPECT_NE(m_helper.Log().find("out of file descriptors: the calling process cannot be watched"),
              std::string::npos);
    // With its descriptors back, it serves as before.
    ASSERT_EQ(routedtest::Run("prlimit --pid " + std::to_string(m_helper.Pid()) + " --nofile=1024:"), 0);
    EXPECT_TRUE(Eventually([&] { return Add("", "192.0.2.0/24", "1").code == kOk; })) << m_helper.Log();
}
