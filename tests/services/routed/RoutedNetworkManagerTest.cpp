// The route helper finds NetworkManager's tunnel for an entry name: no link has the entry's name,
// so it takes the interface that holds the address of NetworkManager's activated VPN connection of
// that name (a fake NetworkManager on a private bus, an interface of the test's namespace). A caller
// that is not root may name it only when the connection's permissions name the caller's user.
// When a client is gone, the helper has NetworkManager end the VPN connection its routes went
// through, and no other.
#include "RoutedTestSupport.h"
#include "nm/FakeNetworkManager.h"

#include <QJsonArray>
#include <QJsonObject>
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

const QString kL2tp = QStringLiteral("org.freedesktop.NetworkManager.l2tp");

// A TUN device holding the addresses, up: the plugin's pppN as the helper sees it.
void MakeDevice(const std::string& device, const std::vector<std::string>& addresses) {
    std::string command = "ip tuntap add dev " + device + " mode tun";
    for (const std::string& a : addresses)
        command += " && ip addr add " + a + "/32 dev " + device;
    ASSERT_EQ(routedtest::Run(command + " && ip link set " + device + " up"), 0) << command;
}

QString AddActive(FakeNetworkManager& fake, const QString& name, const QString& address,
                  const QStringList& users, const QString& type = QStringLiteral("vpn"),
                  const QString& serviceType = kL2tp) {
    QJsonArray permissions;
    for (const QString& user : users)
        permissions.append(QStringLiteral("user:%1:").arg(user));
    return fake.AddActive({{"name", name},
                           {"address", address},
                           {"permissions", permissions},
                           {"type", type},
                           {"service-type", serviceType}});
}

QStringList Deactivated(FakeNetworkManager& fake) {
    QStringList paths;
    for (const QString& line : fake.Journal())
        if (line.startsWith(QStringLiteral("DeactivateConnection ")))
            paths << line.section(u' ', 1);
    return paths;
}

// Starts the fake NetworkManager, points the helper's system bus at it and starts the helper.
class GoneClient : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!EnterNamespace(&why))
            GTEST_SKIP() << why;
        m_nobody = getpwnam("nobody");
        ASSERT_NE(m_nobody, nullptr);
        ASSERT_TRUE(m_fake.Start()) << m_fake.Error().toStdString();
        setenv("DBUS_SYSTEM_BUS_ADDRESS", qPrintable(m_fake.Address()), 1);
        ASSERT_TRUE(m_helper.Start()) << m_helper.Log();
    }

    // A client of the user "nobody" whose routes go through its connection of Mine_L2TP.
    void StartClient(Caller& client) {
        ASSERT_TRUE(client.Start(m_helper.SocketPath(), m_nobody->pw_uid));
        const Reply reply = client.Call({"AddRoute", "", "192.0.2.0/24", "Mine_L2TP", "1"});
        ASSERT_EQ(reply.code, "0x00000000") << reply.message;
    }

    FakeNetworkManager m_fake;
    Helper m_helper;
    passwd* m_nobody = nullptr;
};

TEST_F(GoneClient, ItsVpnConnectionIsDeactivatedAndNoOtherOne) {
    MakeDevice("ppp1", {"10.64.0.10", "10.64.0.20", "10.64.0.21", "10.64.0.22"});
    MakeDevice("ppp2", {"10.64.0.11"});
    MakeDevice("ppp3", {"10.64.0.12"});
    const QString mine = AddActive(m_fake, "Mine_L2TP", "10.64.0.10", {"nobody"});
    ASSERT_FALSE(mine.isEmpty());
    // What the helper must leave up, though each shares something with the client's connection.
    const QStringList others = {
        AddActive(m_fake, "Mine_L2TP", "10.64.0.11", {"somebodyelse"}),           // another user's
        AddActive(m_fake, "Other_L2TP", "10.64.0.12", {"nobody"}),                // the user's other profile
        AddActive(m_fake, "Mine_L2TP", "10.64.0.20", {"nobody"}, "ethernet"),     // not a VPN, same device
        AddActive(m_fake, "Mine_L2TP", "10.64.0.21", {"nobody", "somebodyelse"}), // shared with another user
        AddActive(m_fake, "Mine_L2TP", "10.64.0.22", {"nobody"}, "vpn",
                  "org.freedesktop.NetworkManager.openvpn"), // another kind of VPN
    };
    Caller client;
    StartClient(client);
    EXPECT_TRUE(Deactivated(m_fake).isEmpty());

    client.Kill();
    EXPECT_TRUE(Eventually([&] { return m_helper.Log().find(" deactivated") != std::string::npos; }))
        << m_helper.Log();
    EXPECT_EQ(Deactivated(m_fake).join(u' ').toStdString(), mine.toStdString());
    const QStringList up = m_fake.ActiveConnections();
    for (const QString& other : others)
        EXPECT_TRUE(up.contains(other)) << other.toStdString();
    EXPECT_TRUE(OwnRoutes().empty());
}

TEST_F(GoneClient, ARestartedHelperEndsItAndAnAbsentNetworkManagerIsHarmless) {
    MakeDevice("ppp1", {"10.64.0.10"});
    MakeDevice("ppp2", {"10.64.0.11"});
    const QString first = AddActive(m_fake, "Mine_L2TP", "10.64.0.10", {"nobody"});
    Caller client;
    StartClient(client);
    // The client ends while the helper is away: the record names it, and the restarted helper,
    // finding it gone, ends its connection.
    m_helper.Kill();
    client.Kill();
    ASSERT_TRUE(m_helper.Start()) << m_helper.Log();
    EXPECT_TRUE(Eventually([&] { return Deactivated(m_fake) == QStringList{first}; })) << m_helper.Log();

    // NetworkManager away when the next client ends: the helper says so and goes on serving.
    AddActive(m_fake, "Mine_L2TP", "10.64.0.11", {"nobody"});
    Caller second;
    StartClient(second);
    m_fake.Quit();
    second.Kill();
    EXPECT_TRUE(Eventually([&] {
        return m_helper.Log().find("stays: NetworkManager:") != std::string::npos;
    })) << m_helper.Log();
    EXPECT_TRUE(OwnRoutes().empty());
    const Reply reply = Call(m_helper.SocketPath(), {"AddRoute", "", "198.51.100.0/24", kEntry, "1"});
    EXPECT_EQ(reply.code, "0x00000000") << reply.message;
}

} // namespace
