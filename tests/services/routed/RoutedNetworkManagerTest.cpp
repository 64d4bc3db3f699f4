// The route helper finds NetworkManager's tunnel for an entry name: no link has the entry's name,
// so it takes the interface that holds the address of NetworkManager's activated VPN connection of
// that name (a fake NetworkManager on a private bus, an interface of the test's namespace).
#include "RoutedTestSupport.h"
#include "nm/FakeNetworkManager.h"

#include <gtest/gtest.h>

#include <cstdlib>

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
}

} // namespace
