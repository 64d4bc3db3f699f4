// The route helper and its callers: every request is tied to the process that asks. Callers are
// processes of their own, most of them users that are not root but in the socket's group, each
// with a TUN device of its own, in a network namespace of the test's own.
#include "RoutedTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <grp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace routedtest;

namespace {

using Lines = std::vector<std::string>;

// Whether IPv6 traffic to an outside address would leave (by the veth standing for the uplink).
bool Ipv6Leaves() {
    return routedtest::Run("ip -6 route get 2001:db8:7::1 2>/dev/null | grep -q 'dev v0'") == 0;
}

class RoutedCallers : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!EnterNamespace(&why))
            GTEST_SKIP() << why;
        ASSERT_TRUE(MakeTun("tunA", kUserA));
        ASSERT_TRUE(MakeTun("tunB", kUserB));
        ASSERT_TRUE(m_helper.Start()) << m_helper.Log();
        ASSERT_TRUE(m_a.Start(m_helper.SocketPath(), kUserA));
        ASSERT_TRUE(m_b.Start(m_helper.SocketPath(), kUserB));
    }

    Helper m_helper;
    Caller m_a, m_b;
};

} // namespace

TEST_F(RoutedCallers, HostileRequestsAreRefusedAndChangeNothing) {
    // Someone else's route, and one of ours that root holds through the unowned tunnel.
    ASSERT_EQ(routedtest::Run("ip route add 203.0.113.0/24 dev v0 proto static metric 10"), 0);
    ASSERT_EQ(Call(m_helper.SocketPath(), {"AddRoute", "", "198.51.100.0/24", kEntry, "1"}).code, kOk);

    std::string overQuota;
    for (int i = 0; i <= 20000; ++i)
        overQuota += (i ? "," : "") + std::string("10.") + std::to_string(i / 256) + "." + std::to_string(i % 256) + ".0/24";

    struct Case {
        const char* name;
        std::vector<std::string> fields;
        const char* code;
    } cases[] = {
        {"whitelist through lo", {"AddRoute", "", "192.0.2.0/24", "lo", "1"}, kAccessDenied},
        {"whitelist through the uplink", {"AddRoute", "", "192.0.2.0/24", "v0", "1"}, kAccessDenied},
        {"full tunnel through the uplink", {"AddRoute", "", "", "v0", "-1"}, kAccessDenied},
        {"another user's tunnel", {"AddRoute", "", "192.0.2.0/24", "tunB", "1"}, kAccessDenied},
        {"a tunnel of nobody", {"AddRoute", "", "192.0.2.0/24", kEntry, "0"}, kAccessDenied},
        {"blacklist through another user's tunnel", {"AddRoute", "192.0.2.0/24", "", "tunB", "-1"}, kAccessDenied},
        {"the whole address space", {"AddRoute", "", "0.0.0.0/0", "tunA", "1"}, kInvalidArgument},
        {"conflicts with someone else's route", {"AddRoute", "", "203.0.113.0/24", "tunA", "1"}, kConflict},
        {"conflicts with root's route of ours", {"AddRoute", "", "192.0.2.0/25, 198.51.100.0/24", "tunA", "1"}, kConflict},
        {"over the quota", {"AddRoute", "", overQuota, "tunA", "1"}, kQuota},
    };
    const std::string before = AllRoutes();
    for (const Case& c : cases) {
        const Reply reply = m_a.Call(c.fields);
        ASSERT_TRUE(reply.received) << c.name << ": " << reply.message;
        EXPECT_EQ(reply.code, c.code) << c.name << ": " << reply.message;
        EXPECT_EQ(AllRoutes(), before) << c.name;
    }
    // Each refusal is logged with the caller.
    EXPECT_NE(m_helper.Log().find("uid 61001 (?) pid " + std::to_string(m_a.Pid())), std::string::npos);
    EXPECT_NE(m_helper.Log().find("\"tunB\" (tunB, a TUN device of uid 61002) is not a tunnel of uid 61001"),
              std::string::npos)
        << m_helper.Log();

    // Removing is for one's own routes only: root's route stays.
    EXPECT_EQ(m_a.Call({"RemoveRoute", "198.51.100.0/24"}).code, kOk);
    EXPECT_EQ(AllRoutes(), before);

    // Through its own tunnel the same caller is served, up to its quota.
    const Reply own = m_a.Call({"AddRoute", "", "192.0.2.0/24", "tunA", "1"});
    EXPECT_EQ(own.code, kOk) << own.message;
    EXPECT_EQ(OwnRoutes(), (Lines{"192.0.2.0/24 dev tunA metric 10", "198.51.100.0/24 dev Quorvane_L2TP metric 10"}));
}

TEST_F(RoutedCallers, ASilentCrowdIsRefusedAtOnceWhileAnotherCallerIsServed) {
    // 40 connections of one user that say nothing.
    sockaddr_un address = SocketAddress(m_helper.SocketPath());
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t crowd = fork();
    if (crowd == 0) {
        const gid_t group = 0;
        if (setgroups(1, &group) != 0 || setgid(kUserB) != 0 || setuid(kUserB) != 0)
            _exit(2);
        for (int i = 0; i < 40; ++i) {
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
                _exit(1);
        }
        (void)!write(ready[1], "x", 1);
        pause();
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    close(ready[1]);

    // Another user asks within the client's bound (3 s) and is answered.
    const Reply reply = m_a.Call({"AddRoute", "", "192.0.2.0/24", "tunA", "1"});
    EXPECT_EQ(reply.code, kOk) << reply.message;
    // The crowd's connections beyond its four were answered at once with the quota code.
    EXPECT_TRUE(Eventually([&] {
        std::size_t refused = 0;
        const std::string log = m_helper.Log();
        for (auto at = log.find("has 4 connections open, its most"); at != std::string::npos;
             at = log.find("has 4 connections open, its most", at + 1))
            ++refused;
        return refused == 36;
    })) << m_helper.Log();
    kill(crowd, SIGKILL);
    waitpid(crowd, nullptr, 0);
}

TEST_F(RoutedCallers, TwoOwnersOfOneRouteEachKeepItForTheOther) {
    const Lines shared{"198.18.0.0/15 dev v0 via 10.99.0.1 metric 5"};
    ASSERT_EQ(m_a.Call({"AddRoute", "198.18.0.0/15", "", "tunA", "0"}).code, kOk);
    ASSERT_EQ(m_b.Call({"AddRoute", "198.18.0.0/15", "", "tunB", "0"}).code, kOk);
    EXPECT_EQ(OwnRoutes(), shared);

    // One owner letting it go, or ending, leaves it to the other.
    EXPECT_EQ(m_a.Call({"RemoveRoute", "198.18.0.0/15"}).code, kOk);
    EXPECT_EQ(OwnRoutes(), shared);
    ASSERT_EQ(m_a.Call({"AddRoute", "198.18.0.0/15", "", "tunA", "0"}).code, kOk);
    m_a.Kill();
    ASSERT_TRUE(Eventually([&] { return m_helper.Log().find(" ended: ") != std::string::npos; }));
    EXPECT_EQ(OwnRoutes(), shared);
    EXPECT_EQ(m_b.Call({"CheckRoute"}).code, kOk);
    // The last one takes it away.
    EXPECT_EQ(m_b.Call({"RemoveRoute", "198.18.0.0/15"}).code, kOk);
    EXPECT_EQ(OwnRoutes(), Lines{});
}

TEST_F(RoutedCallers, CheckRouteTellsWhetherTheCallersRoutesAreInPlace) {
    // A process that holds nothing (never asked, or its routes went) has nothing in place.
    EXPECT_EQ(m_a.Call({"CheckRoute"}).code, kRoutesMissing);
    ASSERT_EQ(m_a.Call({"AddRoute", "198.18.0.0/15", "192.0.2.0/24", "tunA", "0"}).code, kOk);
    EXPECT_EQ(m_a.Call({"CheckRoute"}).code, kOk);
    ASSERT_EQ(routedtest::Run("ip route del 192.0.2.0/24 dev tunA"), 0);
    const Reply missing = m_a.Call({"CheckRoute"});
    EXPECT_EQ(missing.code, kRoutesMissing);
    EXPECT_NE(missing.message.find("1 of 2 routes missing"), std::string::npos) << missing.message;
    // Asking again puts it back.
    ASSERT_EQ(m_a.Call({"AddRoute", "198.18.0.0/15", "192.0.2.0/24", "tunA", "0"}).code, kOk);
    EXPECT_EQ(m_a.Call({"CheckRoute"}).code, kOk);
    // A route put in its place through another device is a conflict, and stays missing.
    ASSERT_EQ(routedtest::Run("ip route del 192.0.2.0/24 dev tunA && ip route add 192.0.2.0/24 dev v0 metric 10"), 0);
    EXPECT_EQ(m_a.Call({"AddRoute", "198.18.0.0/15", "192.0.2.0/24", "tunA", "0"}).code, kConflict);
    EXPECT_EQ(m_a.Call({"CheckRoute"}).code, kRoutesMissing);
}

TEST_F(RoutedCallers, AFullTunnelKeepsIPv6FromLeavingUntilItsTunnelGoes) {
    ASSERT_TRUE(Ipv6Leaves());
    // A split tunnel leaves IPv6 alone.
    ASSERT_EQ(m_a.Call({"AddRoute", "", "198.51.100.0/24", "tunA", "1"}).code, kOk);
    EXPECT_TRUE(Ipv6Leaves());

    struct Case {
        const char* name;
        std::vector<std::string> fields;
    } cases[] = {
        {"mode -1", {"AddRoute", "198.18.0.0/15", "", "tunB", "-1"}},
        {"no whitelist from the service", {"AddRoute", "", ", 192.0.2.10/32, 192.0.2.11/32", "tunB", "1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        routedtest::Run("ip link del tunB 2>/dev/null");
        ASSERT_TRUE(MakeTun("tunB", kUserB));
        const Reply reply = m_b.Call(c.fields);
        ASSERT_EQ(reply.code, kOk) << reply.message;
        EXPECT_FALSE(Ipv6Leaves());
        EXPECT_EQ(routedtest::Run("ip -6 route show proto 213 | grep -q '^unreachable ::/1'"), 0);
        EXPECT_EQ(routedtest::Run("ip -6 route show proto 213 | grep -q '^unreachable 8000::/1'"), 0);
        // The tunnel goes: every route of its owner goes with it, the other caller's stay.
        ASSERT_EQ(routedtest::Run("ip link del tunB"), 0);
        EXPECT_TRUE(Eventually(Ipv6Leaves)) << m_helper.Log();
        EXPECT_TRUE(Eventually([] {
            return OwnRoutes() == Lines{"198.51.100.0/24 dev tunA metric 10"};
        })) << m_helper.Log();
    }
}
