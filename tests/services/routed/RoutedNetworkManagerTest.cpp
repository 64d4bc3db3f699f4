// The route helper finds NetworkManager's tunnel for an entry name: no link has the entry's name,
// so it takes the interface that holds the address of NetworkManager's activated VPN connection of
// that name (a fake NetworkManager on a private bus, an interface of the test's namespace). A caller
// that is not root may name it only when the connection's permissions name the caller's user.
#include "RoutedTestSupport.h"
#include "nm/FakeNetworkManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <pwd.h>

using namespace routedtest;

namespace {

TEST(RoutedNetworkManager, WhitelistGoesThroughTheInterfaceHoldingTheVpnConnectionsAddress) {
    std::string why;
    if (!EnterNamespace(&why))
        GTEST_SKIP() << why;
    ASSERT_EQ(
        routedtest::Run(
            "ip tuntap add dev ppp0 mode tun && ip addr add 10.64.0.9/32 dev ppp0 && ip link set ppp0 up"),
        0);
    FakeNetworkManager fake;
    ASSERT_TRUE(fake.Start()) << fake.Error().toStdString();
    setenv("DBUS_SYSTEM_BUS_ADDRESS", qPrintable(fake.Address()), 1); // for the helper started below
    ASSERT_FALSE(fake.AddActiveVpn("Office_L2TP", "10.64.0.9").isEmpty());
    fake.AddActiveVpn("Elsewhere_L2TP", "10.64.0.77"); // an address no interface holds
    Helper helper;
    ASSERT_TRUE(helper.Start()) << helper.Log();

    Reply reply = Call(helper.SocketPath(), {"AddRoute", "", "192.0.2.0/24", "Office_L2TP", "1"});
    EXPECT_EQ(reply.code, "0x00000000") << reply.message;
    const std::vector<std::string> own = OwnRoutes();
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].rfind("192.0.2.0/24 dev ppp0", 0), 0u) << own[0];

    // A name of neither a link nor an active VPN connection (or one whose address no interface
    // holds) is still refused, changing nothing.
    for (const char* name : {"Nobody_L2TP", "Elsewhere_L2TP"}) {
        reply = Call(helper.SocketPath(), {"AddRoute", "", "198.51.100.0/24", name, "1"});
        EXPECT_EQ(reply.code, "0x80070490") << name;
    }
    EXPECT_EQ(OwnRoutes(), own);

    // A user's own connection (the client's profile permits its user alone), and another user's.
    passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    // A device holding the address of an active connection, as the plugin's pppN is.
    const auto activeVpn = [&](const char* name, const char* device, const char* address, const char* user) {
        ASSERT_EQ(routedtest::Run(std::string("ip tuntap add dev ") + device + " mode tun && ip addr add " + address +
                                  "/32 dev " + device + " && ip link set " + device + " up"),
                  0);
        fake.AddActiveVpn(name, address, {QStringLiteral("user:%1:").arg(QLatin1String(user))});
    };
    activeVpn("Mine_L2TP", "ppp1", "10.64.0.10", "nobody");
    activeVpn("Theirs_L2TP", "ppp2", "10.64.0.11", "somebodyelse");
    Caller user;
    ASSERT_TRUE(user.Start(helper.SocketPath(), nobody->pw_uid));
    const std::string before = AllRoutes();
    for (const char* name : {"Theirs_L2TP", "Office_L2TP"}) { // the latter permits everyone: no user named
        reply = user.Call({"AddRoute", "", "198.51.100.0/24", name, "1"});
        EXPECT_EQ(reply.code, "0x80070005") << name << ": " << reply.message;
    }
    EXPECT_EQ(AllRoutes(), before);
    reply = user.Call({"AddRoute", "", "198.51.100.0/24", "Mine_L2TP", "1"});
    EXPECT_EQ(reply.code, "0x00000000") << reply.message;
    EXPECT_EQ(routedtest::Run("ip route show proto 213 | grep -q '198.51.100.0/24 dev ppp1'"), 0);
    // Two users with a connection of the same name up: each one's own is the one.
    activeVpn("Shared_L2TP", "ppp3", "10.64.0.13", "somebodyelse");
    activeVpn("Shared_L2TP", "ppp4", "10.64.0.14", "nobody");
    reply = user.Call({"AddRoute", "", "198.51.100.128/25", "Shared_L2TP", "1"});
    EXPECT_EQ(reply.code, "0x00000000") << reply.message;
    EXPECT_EQ(routedtest::Run("ip route show proto 213 | grep -q '198.51.100.128/25 dev ppp4'"), 0);

    // A NetworkManager that does not answer holds up only the request that asks it, for at most
    // its bound, and that request is refused (whose tunnel it is cannot be told).
    fake.SetScript(R"({"outcome": "activate", "settings-no-reply": true})");
    std::atomic<bool> answered{false};
    Reply slow;
    std::thread asking([&] {
        slow = user.Call({"AddRoute", "", "203.0.113.0/24", "Mine_L2TP", "1"});
        answered = true;
    });
    EXPECT_TRUE(fake.WaitForJournal("GetSettings", 7)); // (no ASSERT: the asking thread is joined below)
    const Reply other = Call(helper.SocketPath(), {"AddRoute", "", "192.0.2.128/25", kEntry, "1"});
    EXPECT_EQ(other.code, "0x00000000") << other.message;
    EXPECT_FALSE(answered); // the other caller was served while the look-up waited
    asking.join();
    EXPECT_EQ(slow.code, "0x80070005") << slow.message;
    EXPECT_NE(helper.Log().find("NetworkManager did not answer within 1000 ms"), std::string::npos) << helper.Log();
}

} // namespace
