// The NetworkManager dial-up backend against a fake NetworkManager on a private bus.

#include "platform/dialup/NetworkManagerDialUp.h"
#include "nm/FakeNetworkManager.h"
#include "platform/Seams.h"
#include "platform/dialup/DialUpLog.h"
#include "platform/dialup/NetworkManagerProfile.h"
#include "platform/time/ManualClock.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <pwd.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

namespace {

const QString ENTRY = QStringLiteral("Tunnel_L2TP");

DialUpEntry SplitTunnelEntry() {
    DialUpEntry e;
    e.name = ENTRY;
    e.phoneNumber = QStringLiteral("198.51.100.7");
    e.encryption = DialUpEncryption::Optional;
    e.remoteDefaultGateway = false;
    e.requireEncryptedPassword = true;
    e.disableClassBasedStaticRoute = true;
    e.usePreSharedKey = true;
    e.explicitIpv4Metric = true;
    e.ipv4InterfaceMetric = 1;
    e.networkOutageSeconds = 60;
    return e;
}

DialUpParams Params(const QString& password = QStringLiteral("s3cret pw")) {
    return {ENTRY, QString(), QStringLiteral("alice"), password};
}

// Waits (real time, bounded) for what the fake or the bus thread does on its own.
template <typename F> bool WaitUntil(F ready) {
    for (int i = 0; i < 1000; ++i) {
        if (ready())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ready();
}

// Collects the backend's log lines.
struct LogCapture {
    LogCapture() {
        SetDialUpLogSink([this](const QString& line) {
            std::lock_guard lock(mutex);
            lines << line;
        });
    }
    ~LogCapture() { SetDialUpLogSink(nullptr); }
    QString All() {
        std::lock_guard lock(mutex);
        return lines.join('\n');
    }
    std::mutex mutex;
    QStringList lines;
};

// Points the backend at the fake's bus for one test.
struct BusSeam {
    explicit BusSeam(const QString& address) : seams([&](Seams& s) { s.systemBus = address; }) {}
    ScopedSeams seams;
};

class NetworkManagerDialUpTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fake.Start()) << fake.Error().toStdString();
        bus = std::make_unique<BusSeam>(fake.Address());
    }

    // Writes the entry and its key as the tunnel code does before each dial.
    void WriteEntry(const DialUpEntry& entry, const QString& psk = QStringLiteral("psk-123")) {
        ASSERT_EQ(backend->SetEntry(entry), DIALUP_SUCCESS);
        ASSERT_EQ(backend->SetPreSharedKey(entry.name, psk), DIALUP_SUCCESS);
    }

    QString ActivePath() {
        const QStringList active = fake.ActiveConnections();
        return active.isEmpty() ? QString() : active.first();
    }

    FakeNetworkManager fake;
    std::unique_ptr<BusSeam> bus;
    LogCapture log;
    std::unique_ptr<NetworkManagerDialUp> backend = std::make_unique<NetworkManagerDialUp>();
};

QString LocalUser() {
    const passwd* pw = getpwuid(getuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(getuid());
}

QJsonValue Value(const QJsonObject& dump, const char* setting, const char* key) {
    return dump[setting].toObject()[key].toObject()["value"];
}

QString Signature(const QJsonObject& dump, const char* setting, const char* key) {
    return dump[setting].toObject()[key].toObject()["sig"].toString();
}

TEST_F(NetworkManagerDialUpTest, ProfileHoldsOnlyThePluginsCoreKeysForSplitAndFullTunnel) {
    struct Row {
        bool fullTunnel;
        bool carriesAll; // the full tunnel, or a split one whose routes take everything
    };
    for (Row row : {Row{false, false}, Row{true, true}, Row{false, true}}) {
        SCOPED_TRACE(row.fullTunnel ? "full tunnel" : row.carriesAll ? "routes take everything" : "split tunnel");
        DialUpEntry entry = SplitTunnelEntry();
        entry.remoteDefaultGateway = row.fullTunnel;
        entry.carriesAllTraffic = row.carriesAll;
        entry.disableClassBasedStaticRoute = !row.fullTunnel;
        WriteEntry(entry, QStringLiteral("0sAbc\"key"));
        std::atomic<DialConnection> handle{0};
        ASSERT_EQ(backend->Dial(Params(), handle), DIALUP_SUCCESS);

        const QJsonObject dump = fake.Dump(backend->ProfilePathForTest(ENTRY));
        EXPECT_EQ(Value(dump, "connection", "id").toString(), ENTRY);
        EXPECT_EQ(Value(dump, "connection", "type").toString(), "vpn");
        EXPECT_EQ(Value(dump, "connection", "autoconnect").toBool(true), false);
        EXPECT_EQ(Value(dump, "connection", "permissions").toArray(),
                  QJsonArray{"user:" + LocalUser() + ":"});
        EXPECT_EQ(Signature(dump, "connection", "permissions"), "as");
        EXPECT_EQ(Value(dump, "vpn", "service-type").toString(), "org.freedesktop.NetworkManager.l2tp");
        EXPECT_EQ(Signature(dump, "vpn", "data"), "a{ss}");
        // Proposals a gateway of AES with SHA-256 accepts come first; older gateways' follow, 3DES last.
        const QJsonObject expectedData{
            {"gateway", "198.51.100.7"},
            {"user", "alice"},
            {"password-flags", "2"},
            {"ipsec-enabled", "yes"},
            {"ipsec-psk-flags", "1"},
            {"ipsec-ike", "aes256-sha2_256-modp2048,aes128-sha2_256-modp2048,aes256-sha1-modp2048,"
                          "aes128-sha1-modp2048,aes256-sha2_256-modp1024,aes128-sha2_256-modp1024,"
                          "aes256-sha1-modp1024,aes128-sha1-modp1024,3des-sha1-modp2048,3des-sha1-modp1024"},
            {"ipsec-esp", "aes256-sha2_256,aes128-sha2_256,aes256-sha1,aes128-sha1,3des-sha1"},
            {"refuse-pap", "yes"},
            {"lcp-echo-interval", "5"},
            {"lcp-echo-failure", "12"}};
        EXPECT_EQ(Value(dump, "vpn", "data").toObject(), expectedData);
        // The key is the agent's to give: NetworkManager stores none of it.
        EXPECT_FALSE(dump["vpn"].toObject().contains("secrets"));
        EXPECT_FALSE(QJsonDocument(dump).toJson().contains(QByteArray("0sAbc\"key").toBase64()));
        // The agent hands it over as "0s" and its base64: the key's own "0s" and quote survive.
        EXPECT_EQ(fake.AnsweredSecrets()["vpn"].toObject()["secrets"].toObject()["ipsec-psk"].toString(),
                  "0s" + QString::fromLatin1(QByteArray("0sAbc\"key").toBase64()));
        EXPECT_EQ(Value(dump, "ipv4", "never-default").toBool(), !row.fullTunnel);
        EXPECT_EQ(Signature(dump, "ipv4", "never-default"), "b");
        EXPECT_EQ(Value(dump, "ipv4", "route-metric").toInt(), 1);
        EXPECT_EQ(Signature(dump, "ipv4", "route-metric"), "x");
        // A tunnel that carries everything carries the name look-ups too: its DNS first.
        if (row.carriesAll) {
            EXPECT_EQ(Value(dump, "ipv4", "dns-priority").toInt(), -50);
            EXPECT_EQ(Signature(dump, "ipv4", "dns-priority"), "i");
            EXPECT_EQ(Value(dump, "ipv4", "dns-search").toArray(), QJsonArray{"~."});
            EXPECT_EQ(Signature(dump, "ipv4", "dns-search"), "as");
        } else {
            EXPECT_FALSE(dump["ipv4"].toObject().contains("dns-priority"));
            EXPECT_FALSE(dump["ipv4"].toObject().contains("dns-search"));
        }
        // The password is never stored with the profile.
        EXPECT_FALSE(QJsonDocument(dump).toJson().contains("s3cret"));
        EXPECT_EQ(backend->HangUp(handle), DIALUP_SUCCESS);
    }
    // Added once, then updated before each dial; written to disk with autoconnect blocked; never deleted.
    const QStringList journal = fake.Journal();
    EXPECT_EQ(journal.filter(QRegularExpression("^AddConnection2")), QStringList{"AddConnection2 0x21"});
    EXPECT_GE(journal.filter(QRegularExpression("^Update2 .* 0x21$")).size(), 2);
    EXPECT_TRUE(journal.filter(QRegularExpression("^(Update2|AddConnection2)"))
                    .filter(QRegularExpression("0x(?!21)"))
                    .isEmpty());
    EXPECT_TRUE(journal.filter(QRegularExpression("^Delete")).isEmpty());
}

TEST_F(NetworkManagerDialUpTest, ProfileOfAnEarlierRunIsFoundAndUpdatedNotAddedAgain) {
    WriteEntry(SplitTunnelEntry());
    const QString path = backend->ProfilePathForTest(ENTRY);
    backend = std::make_unique<NetworkManagerDialUp>(); // a new run of the program
    WriteEntry(SplitTunnelEntry());
    EXPECT_EQ(backend->ProfilePathForTest(ENTRY), path);
    EXPECT_EQ(fake.Journal().filter(QRegularExpression("^AddConnection2")).size(), 1);
}

TEST_F(NetworkManagerDialUpTest, ProfileOfAnEarlierVersionWithAStoredKeyIsRewrittenAndItsKeyCleared) {
    // What an earlier version wrote: the key kept by NetworkManager (flags 0) in the profile.
    RegisterNetworkManagerTypes();
    NmSettings earlier =
        BuildNetworkManagerProfile(SplitTunnelEntry(), QStringLiteral("alice"),
                                   QStringLiteral("1b4e28ba-2fa1-11d2-883f-0016d3cca427"), LocalUser());
    NmStringMap data = earlier["vpn"]["data"].value<NmStringMap>();
    data["ipsec-psk-flags"] = QStringLiteral("0");
    earlier["vpn"]["data"] = QVariant::fromValue(data);
    earlier["vpn"]["secrets"] = QVariant::fromValue(NmStringMap{
        {"ipsec-psk", QStringLiteral("0s") + QString::fromLatin1(QByteArray("old-psk").toBase64())}});
    QDBusConnection bus = QDBusConnection::connectToBus(fake.Address(), QStringLiteral("earlier-version"));
    QDBusMessage add = QDBusMessage::createMethodCall(
        "org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager/Settings",
        "org.freedesktop.NetworkManager.Settings", "AddConnection2");
    add.setArguments(
        {QVariant::fromValue(earlier), QVariant::fromValue(0x1u), QVariant::fromValue(QVariantMap())});
    const QDBusMessage added = bus.call(add, QDBus::Block, 10000);
    QDBusConnection::disconnectFromBus(QStringLiteral("earlier-version"));
    ASSERT_EQ(added.type(), QDBusMessage::ReplyMessage) << added.errorMessage().toStdString();
    const QString path = qdbus_cast<QDBusObjectPath>(added.arguments().value(0)).path();

    fake.SetScript(R"({"outcome": "activate", "password": "s3cret pw"})");
    WriteEntry(SplitTunnelEntry());
    ASSERT_EQ(backend->ProfilePathForTest(ENTRY), path) << "the earlier profile is the one updated";
    const QJsonObject dump = fake.Dump(path);
    EXPECT_EQ(Value(dump, "vpn", "data").toObject()["ipsec-psk-flags"].toString(), "1");
    EXPECT_FALSE(dump["vpn"].toObject().contains("secrets")) << QJsonDocument(dump).toJson().toStdString();
    EXPECT_EQ(fake.JournalCount("ClearSecrets " + path), 1);

    // The dial takes the key from the agent; the next write has nothing left to clear.
    std::atomic<DialConnection> handle{0};
    ASSERT_EQ(backend->Dial(Params(), handle), DIALUP_SUCCESS);
    EXPECT_EQ(fake.AnsweredSecrets()["vpn"].toObject()["secrets"].toObject()["ipsec-psk"].toString(),
              "0s" + QString::fromLatin1(QByteArray("psk-123").toBase64()));
    ASSERT_EQ(backend->HangUp(handle), DIALUP_SUCCESS);
    WriteEntry(SplitTunnelEntry());
    EXPECT_EQ(fake.JournalCount("ClearSecrets"), 1);
}

TEST_F(NetworkManagerDialUpTest, AgentHandsPasswordAndKeyToNetworkManagerAndIsUnregisteredAfterTheDial) {
    fake.SetScript(R"({"outcome": "activate", "password": "s3cret pw"})");
    WriteEntry(SplitTunnelEntry());
    std::atomic<DialConnection> handle{0};
    ASSERT_EQ(backend->Dial(Params(), handle), DIALUP_SUCCESS);
    EXPECT_NE(handle.load(), 0u);
    const QJsonObject secrets = fake.AnsweredSecrets()["vpn"].toObject()["secrets"].toObject();
    EXPECT_EQ(secrets["password"].toString(), "s3cret pw");
    EXPECT_EQ(secrets["ipsec-psk"].toString(), "0s" + QString::fromLatin1(QByteArray("psk-123").toBase64()));
    EXPECT_EQ(fake.Agents(), 0u);
    DialUpConnState state = DialUpConnState::Disconnected;
    EXPECT_EQ(backend->GetConnectStatus(handle, state), DIALUP_SUCCESS);
    EXPECT_EQ(state, DialUpConnState::Connected);
    EXPECT_FALSE(log.All().contains("s3cret"));

    // A refused password: 691, and still no agent left behind.
    ASSERT_EQ(backend->HangUp(handle), DIALUP_SUCCESS);
    EXPECT_EQ(backend->Dial(Params("wrong"), handle), DIALUP_ERROR_AUTHENTICATION_FAILURE);
    EXPECT_EQ(fake.Agents(), 0u);
    EXPECT_TRUE(log.All().contains("the login failed")) << log.All().toStdString();
    EXPECT_FALSE(log.All().contains("wrong"));
}

// A profile write makes NetworkManager rewrite its file and reload the connection: the tunnel
// code sets the entry and the key before every dial, and only the entry reaches the profile; the
// dial adds the user name the plugin reads the first time only.
TEST_F(NetworkManagerDialUpTest, EachDialWritesTheProfileOnceAfterTheFirst) {
    fake.SetScript(R"({"outcome": "activate"})");
    const auto writes = [&] { return fake.Journal().filter(QRegularExpression("^(AddConnection2|Update2)")).size(); };
    std::atomic<DialConnection> handle{0};
    WriteEntry(SplitTunnelEntry());
    ASSERT_EQ(backend->Dial(Params(), handle), DIALUP_SUCCESS);
    EXPECT_EQ(writes(), 2) << "the entry, then the user name";
    for (int redial = 1; redial <= 2; ++redial) {
        ASSERT_EQ(backend->HangUp(handle), DIALUP_SUCCESS);
        WriteEntry(SplitTunnelEntry());
        ASSERT_EQ(backend->Dial(Params(), handle), DIALUP_SUCCESS);
        EXPECT_EQ(writes(), 2 + redial) << "redial " << redial;
    }
    EXPECT_EQ(backend->HangUp(handle), DIALUP_SUCCESS);
}

TEST_F(NetworkManagerDialUpTest, EachFailureOfNetworkManagerGivesItsCodeAndALogLineInItsWords) {
    struct Row {
        const char* script;
        DWORD code;
        const char* logged;
    };
    const Row rows[] = {
        {R"({"outcome": "fail", "reason": 6})", 619, "timed out"},
        {R"({"outcome": "fail", "reason": 7})", DIALUP_ERROR_NM_SERVICE_START_TIMEOUT, "did not start in time"},
        {R"({"outcome": "fail", "reason": 8})", 789, "failed to start"}, // the gateway resolves
        {R"({"outcome": "fail", "reason": 9})", 691, "no valid secrets"},
        {R"({"outcome": "fail", "reason": 10})", 691, "login failed"},
        {R"({"outcome": "fail", "reason": 4})", 629, "service stopped"},
        {R"({"outcome": "fail", "reason": 77})", DIALUP_ERROR_NM_UNEXPECTED_ANSWER, "reason 77"},
        {R"({"outcome": "error", "name": "org.freedesktop.NetworkManager.PermissionDenied",
             "text": "Not authorized to control networking."})",
         5, "Not authorized to control networking."},
        {R"({"outcome": "error", "name": "org.freedesktop.NetworkManager.ConnectionAlreadyActive",
             "text": "Connection is already activating"})",
         756, "already activating"},
        {R"({"outcome": "error", "name": "org.freedesktop.NetworkManager.ConnectionNotAvailable",
             "text": "The VPN service 'org.freedesktop.NetworkManager.l2tp' was not installed."})",
         DIALUP_ERROR_NM_PLUGIN_MISSING, "was not installed"},
        {R"({"outcome": "activate", "register-error": {"name": "org.freedesktop.NetworkManager.AgentManager.PermissionDenied",
             "text": "agent refused"}})",
         5, "agent refused"},
    };
    WriteEntry(SplitTunnelEntry());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.script);
        fake.SetScript(row.script);
        std::atomic<DialConnection> handle{0};
        EXPECT_EQ(backend->Dial(Params(), handle), row.code);
        EXPECT_TRUE(log.All().contains(row.logged)) << log.All().toStdString();
        EXPECT_EQ(fake.Agents(), 0u);
        EXPECT_TRUE(fake.ActiveConnections().isEmpty());
        DialUpConnState state = DialUpConnState::Connected;
        EXPECT_EQ(backend->GetConnectStatus(handle, state), DIALUP_SUCCESS);
        EXPECT_EQ(state, DialUpConnState::Disconnected);
        EXPECT_EQ(backend->HangUp(handle), DIALUP_SUCCESS);
    }
}

// The plugin failing to start is a name that did not resolve only when the gateway's name does
// not resolve; otherwise (a wrong key) it is the IPsec negotiation failing.
TEST_F(NetworkManagerDialUpTest, PluginStartFailureIsANameNotResolvedOnlyForAGatewayThatDoesNotResolve) {
    const struct {
        const char* gateway;
        DWORD code;
    } rows[] = {{"198.51.100.7:1701", 789}, {"localhost", 789}, {"quorvane-no-such-gateway.invalid", 868}};
    fake.SetScript(R"({"outcome": "fail", "reason": 8})");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.gateway);
        DialUpEntry entry = SplitTunnelEntry();
        entry.phoneNumber = QString::fromUtf8(row.gateway);
        WriteEntry(entry);
        std::atomic<DialConnection> handle{0};
        EXPECT_EQ(backend->Dial(Params(), handle), row.code);
        EXPECT_EQ(backend->HangUp(handle), DIALUP_SUCCESS);
    }
}

TEST_F(NetworkManagerDialUpTest, ProfileWriteRefusedIsReportedAndTheDialStillDecides) {
    fake.SetScript(
        R"({"outcome": "activate", "update-error": {"name": "org.freedesktop.NetworkManager.Settings.PermissionDenied",
                       "text": "Insufficient privileges."}})");
    ASSERT_EQ(backend->SetEntry(SplitTunnelEntry()), DIALUP_SUCCESS);            // added
    EXPECT_EQ(backend->SetEntry(SplitTunnelEntry()), DIALUP_ERROR_ACCESS_DENIED); // the update refused
    EXPECT_TRUE(log.All().contains("Insufficient privileges.")) << log.All().toStdString();
    std::atomic<DialConnection> handle{0};
    EXPECT_EQ(backend->Dial(Params(), handle), DIALUP_ERROR_ACCESS_DENIED); // the user name cannot be written
    EXPECT_EQ(fake.Agents(), 0u);
}

TEST_F(NetworkManagerDialUpTest, HangUpEndsAPendingDialAtOnceAndLeavesNothingBehind) {
    for (const char* script : {R"({"outcome": "hang"})", R"({"outcome": "no-reply"})"}) {
        SCOPED_TRACE(script);
        fake.SetScript(script);
        WriteEntry(SplitTunnelEntry());
        const int activations = fake.JournalCount("ActivateConnection");
        std::atomic<DialConnection> handle{0};
        auto dial = std::async(std::launch::async, [&] { return backend->Dial(Params(), handle); });
        ASSERT_TRUE(fake.WaitForJournal("ActivateConnection", activations + 1));
        ASSERT_NE(handle.load(), 0u);
        DialUpConnState state = DialUpConnState::Disconnected;
        EXPECT_EQ(backend->GetConnectStatus(handle, state), DIALUP_SUCCESS);
        EXPECT_EQ(state, DialUpConnState::Connecting);

        EXPECT_EQ(backend->HangUp(handle), DIALUP_SUCCESS);
        ASSERT_EQ(dial.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(dial.get(), DIALUP_ERROR_USER_DISCONNECTION);
        EXPECT_EQ(fake.Agents(), 0u);
        EXPECT_EQ(backend->HangUp(handle), DIALUP_ERROR_INVALID_HANDLE);
        EXPECT_EQ(backend->GetConnectStatus(handle, state), DIALUP_ERROR_INVALID_HANDLE);
    }
    // The active connection of the first ("hang") dial was deactivated.
    EXPECT_TRUE(fake.WaitForJournal("DeactivateConnection"));
    EXPECT_TRUE(fake.ActiveConnections().isEmpty());
}

TEST_F(NetworkManagerDialUpTest, DialThatHearsNothingGivesUpOnTheClock) {
    ManualClock clock;
    ScopedSeams seams([&](Seams& s) { s.clock = &clock; });
    fake.SetScript(R"({"outcome": "hang"})");
    WriteEntry(SplitTunnelEntry());
    std::atomic<DialConnection> handle{0};
    auto dial = std::async(std::launch::async, [&] { return backend->Dial(Params(), handle); });
    ASSERT_TRUE(fake.WaitForJournal("GetSecrets answered"));
    while (clock.Waiters() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    clock.Advance(NetworkManagerDialUp::DIAL_LIMIT_MS - 1);
    EXPECT_EQ(dial.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    clock.Advance(1);
    ASSERT_EQ(dial.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(dial.get(), 619u);
    EXPECT_TRUE(fake.WaitForJournal("DeactivateConnection"));
    EXPECT_EQ(fake.Agents(), 0u);
}

TEST_F(NetworkManagerDialUpTest, DropIsSeenByTheStatus) {
    WriteEntry(SplitTunnelEntry());
    std::atomic<DialConnection> handle{0};
    ASSERT_EQ(backend->Dial(Params(), handle), DIALUP_SUCCESS);
    DialUpConnState state = DialUpConnState::Disconnected;
    ASSERT_EQ(backend->GetConnectStatus(handle, state), DIALUP_SUCCESS);
    EXPECT_EQ(state, DialUpConnState::Connected);
    fake.Drop(ActivePath());
    ASSERT_EQ(backend->GetConnectStatus(handle, state), DIALUP_SUCCESS);
    EXPECT_EQ(state, DialUpConnState::Disconnected);
}

TEST_F(NetworkManagerDialUpTest, NetworkManagerLeavingTheBusEndsADialAndAConnection) {
    WriteEntry(SplitTunnelEntry());
    std::atomic<DialConnection> up{0};
    ASSERT_EQ(backend->Dial(Params(), up), DIALUP_SUCCESS);

    fake.SetScript(R"({"outcome": "hang"})");
    auto backend2 = std::make_unique<NetworkManagerDialUp>(); // a second program dialing meanwhile
    ASSERT_EQ(backend2->SetEntry(SplitTunnelEntry()), DIALUP_SUCCESS);
    std::atomic<DialConnection> pending{0};
    auto dial = std::async(std::launch::async, [&] { return backend2->Dial(Params(), pending); });
    ASSERT_TRUE(fake.WaitForJournal("GetSecrets answered", 2)); // the first dial's and this one's

    fake.Quit();
    ASSERT_EQ(dial.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(dial.get(), DIALUP_ERROR_NM_NOT_RUNNING);
    EXPECT_TRUE(log.All().contains("NetworkManager left the bus")) << log.All().toStdString();
    DialUpConnState state = DialUpConnState::Connected;
    EXPECT_EQ(backend->GetConnectStatus(up, state), DIALUP_SUCCESS);
    EXPECT_EQ(state, DialUpConnState::Disconnected);

    // With NetworkManager gone, writing fails at once with its code; a dial waits its time on the
    // clock for NetworkManager to come back first.
    EXPECT_NE(backend->SetEntry(SplitTunnelEntry()), DIALUP_SUCCESS);
    ManualClock clock;
    clock.SetAutoAdvance(true);
    ScopedSeams seams([&](Seams& s) { s.clock = &clock; });
    const std::int64_t before = clock.NowMs();
    EXPECT_EQ(backend->Dial(Params(), up), DIALUP_ERROR_NM_NOT_RUNNING);
    EXPECT_GE(clock.NowMs() - before, 30000);
    EXPECT_TRUE(log.All().contains("waiting up to 30 s")) << log.All().toStdString();
}

// A client killed while connected leaves its tunnel up (or still activating), which NetworkManager
// refuses to activate a second time: the next client's dial ends it first and connects.
TEST_F(NetworkManagerDialUpTest, ConnectionLeftByAKilledClientIsEndedBeforeTheNextDial) {
    for (const char* left : {R"({"outcome": "activate"})", R"({"outcome": "hang"})"}) {
        SCOPED_TRACE(left);
        fake.SetScript(left);
        WriteEntry(SplitTunnelEntry());
        std::atomic<DialConnection> killed{0};
        const int answered = fake.JournalCount("GetSecrets answered");
        auto first = std::async(std::launch::async, [&] { return backend->Dial(Params(), killed); });
        ASSERT_TRUE(fake.WaitForJournal("GetSecrets answered", answered + 1));
        if (!QByteArray(left).contains("hang")) {
            ASSERT_EQ(first.get(), DIALUP_SUCCESS);
        }
        const QString stale = ActivePath();
        ASSERT_FALSE(stale.isEmpty());
        // The next run of the client: a backend that knows nothing of that connection.
        auto next = std::make_unique<NetworkManagerDialUp>();
        fake.SetScript(R"({"outcome": "activate"})");
        ASSERT_EQ(next->SetEntry(SplitTunnelEntry()), DIALUP_SUCCESS);
        ASSERT_EQ(next->SetPreSharedKey(ENTRY, QStringLiteral("psk-123")), DIALUP_SUCCESS);
        std::atomic<DialConnection> handle{0};
        EXPECT_EQ(next->Dial(Params(), handle), DIALUP_SUCCESS) << log.All().toStdString();
        const QStringList journal = fake.Journal();
        const qsizetype ended = journal.indexOf("DeactivateConnection " + stale);
        ASSERT_GE(ended, 0) << journal.join('\n').toStdString();
        EXPECT_TRUE(journal.mid(ended).join('\n').contains("ActivateConnection")) << "ended before the dial";
        ASSERT_EQ(fake.ActiveConnections().size(), 1);
        EXPECT_NE(fake.ActiveConnections().first(), stale);
        EXPECT_EQ(next->HangUp(handle), DIALUP_SUCCESS);
        backend->HangUp(killed); // ends the first backend's record (and a dial still waiting)
        if (first.valid())
            first.wait();
        ASSERT_TRUE(WaitUntil([&] { return fake.ActiveConnections().isEmpty(); }));
    }
}

// The next start of the client ends the tunnel a killed client left up at once, dial or not.
TEST_F(NetworkManagerDialUpTest, StartEndsTheConnectionAKilledClientLeftUpWithoutADial) {
    WriteEntry(SplitTunnelEntry());
    std::atomic<DialConnection> killed{0};
    ASSERT_EQ(backend->Dial(Params(), killed), DIALUP_SUCCESS);
    const QString stale = ActivePath();
    ASSERT_FALSE(stale.isEmpty());

    auto next = std::make_unique<NetworkManagerDialUp>(); // knows nothing of that connection
    next->EndLeftBehind(ENTRY);
    EXPECT_TRUE(fake.WaitForJournal("DeactivateConnection " + stale)) << log.All().toStdString();
    EXPECT_TRUE(WaitUntil([&] { return fake.ActiveConnections().isEmpty(); }));
    next.reset();
    EXPECT_EQ(fake.JournalCount("ActivateConnection"), 1) << "no dial followed";
}

// A connection left behind may take its plugin's time to end: a dial waiting for that, itself or
// behind the start's ending of it, returns at once when hung up (the window closing, the program
// ending) and never activates.
TEST_F(NetworkManagerDialUpTest, HangUpEndsADialWaitingForAConnectionLeftBehindToEnd) {
    for (const bool atStart : {false, true}) {
        SCOPED_TRACE(atStart ? "the start ends it" : "the dial ends it");
        fake.SetScript(R"({"outcome": "activate"})");
        WriteEntry(SplitTunnelEntry());
        std::atomic<DialConnection> killed{0};
        ASSERT_EQ(backend->Dial(Params(), killed), DIALUP_SUCCESS);
        const QString stale = ActivePath();
        ASSERT_FALSE(stale.isEmpty());
        const int activations = fake.JournalCount("ActivateConnection");

        fake.SetScript(R"({"outcome": "activate", "end-after-ms": 4000})");
        auto next = std::make_unique<NetworkManagerDialUp>(); // knows nothing of that connection
        ASSERT_EQ(next->SetEntry(SplitTunnelEntry()), DIALUP_SUCCESS);
        if (atStart)
            next->EndLeftBehind(ENTRY);
        std::atomic<DialConnection> handle{0};
        auto dial = std::async(std::launch::async, [&] { return next->Dial(Params(), handle); });
        ASSERT_TRUE(fake.WaitForJournal("DeactivateConnection " + stale));
        ASSERT_TRUE(WaitUntil([&] { return handle.load() != 0; }));
        EXPECT_EQ(dial.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
            << "it waits for the end";

        EXPECT_EQ(next->HangUp(handle), DIALUP_SUCCESS);
        ASSERT_EQ(dial.wait_for(std::chrono::seconds(2)), std::future_status::ready);
        EXPECT_EQ(dial.get(), DIALUP_ERROR_USER_DISCONNECTION);
        EXPECT_EQ(fake.JournalCount("ActivateConnection"), activations);
        EXPECT_EQ(fake.Agents(), 0u);
        next.reset();
        backend->HangUp(killed);
        ASSERT_TRUE(WaitUntil([&] { return fake.ActiveConnections().isEmpty(); }));
    }
}

// A connection of the entry's name whose profile is not the local user's own (here one every
// user may activate) is not the client's to end; nor is there anything to end without
// NetworkManager.
TEST_F(NetworkManagerDialUpTest, StartLeavesAConnectionOfAnotherProfileAndNeedsNoNetworkManager) {
    const QString foreign = fake.AddActive({{"name", ENTRY},
                                            {"address", "10.64.0.50"},
                                            {"service-type", QString::fromLatin1(NM_L2TP_SERVICE_TYPE)}});
    ASSERT_FALSE(foreign.isEmpty());
    auto next = std::make_unique<NetworkManagerDialUp>();
    next->EndLeftBehind(ENTRY);
    next.reset(); // waits for the start's work
    EXPECT_GE(fake.JournalCount("GetSettings"), 1) << "the profile was looked at";
    EXPECT_EQ(fake.JournalCount("DeactivateConnection"), 0);
    EXPECT_EQ(fake.ActiveConnections().join(u' ').toStdString(), foreign.toStdString());

    fake.Quit();
    next = std::make_unique<NetworkManagerDialUp>();
    next->EndLeftBehind(ENTRY);
    next.reset();
    EXPECT_EQ(log.All().toStdString(), "");
}

// NetworkManager restarted under a connected tunnel: the connection is lost (the window then hangs
// up and redials); the redial waits for NetworkManager's return, ends what it kept of the old
// connection, and connects.
TEST_F(NetworkManagerDialUpTest, RedialAfterANetworkManagerRestartWaitsForItAndConnects) {
    WriteEntry(SplitTunnelEntry());
    std::atomic<DialConnection> up{0};
    ASSERT_EQ(backend->Dial(Params(), up), DIALUP_SUCCESS);
    const QString before = ActivePath();

    fake.Leave();
    DialUpConnState state = DialUpConnState::Connected;
    ASSERT_TRUE(WaitUntil([&] {
        return backend->GetConnectStatus(up, state) == DIALUP_SUCCESS && state == DialUpConnState::Disconnected;
    }));
    EXPECT_EQ(backend->HangUp(up), DIALUP_SUCCESS); // NetworkManager is away: this reaches nobody
    // The tunnel code writes the entry before the redial: with NetworkManager away that fails,
    // and the dial writes it once NetworkManager serves its settings again.
    EXPECT_NE(backend->SetEntry(SplitTunnelEntry()), DIALUP_SUCCESS);

    std::atomic<DialConnection> again{0};
    auto dial = std::async(std::launch::async, [&] { return backend->Dial(Params(), again); });
    ASSERT_TRUE(WaitUntil([&] { return log.All().contains("waiting up to 30 s"); })) << log.All().toStdString();
    EXPECT_EQ(dial.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout) << "it waits";
    fake.ComeBack();
    ASSERT_EQ(dial.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(dial.get(), DIALUP_SUCCESS) << log.All().toStdString();
    EXPECT_TRUE(fake.Journal().contains("DeactivateConnection " + before));
    ASSERT_TRUE(backend->GetConnectStatus(again, state) == DIALUP_SUCCESS);
    EXPECT_EQ(state, DialUpConnState::Connected);
}

TEST(NetworkManagerDialUpNoBus, NoNetworkManagerOrNoBusGivesTheNotRunningCode) {
    LogCapture log;
    {
        FakeNetworkManager busOnly;
        ASSERT_TRUE(busOnly.Start(/*withFake=*/false)) << busOnly.Error().toStdString();
        BusSeam bus(busOnly.Address());
        // The dial waits for NetworkManager on the clock before it gives up.
        ManualClock clock;
        clock.SetAutoAdvance(true);
        ScopedSeams seams([&](Seams& s) { s.clock = &clock; });
        NetworkManagerDialUp backend;
        EXPECT_EQ(backend.SetEntry(SplitTunnelEntry()), DIALUP_ERROR_NM_NOT_RUNNING);
        std::atomic<DialConnection> handle{0};
        EXPECT_EQ(backend.Dial(Params(), handle), DIALUP_ERROR_NM_NOT_RUNNING);
        EXPECT_TRUE(log.All().contains("org.freedesktop.DBus.Error.ServiceUnknown"))
            << log.All().toStdString();
    }
    BusSeam bus(QStringLiteral("unix:path=/nonexistent/bus"));
    NetworkManagerDialUp backend;
    std::atomic<DialConnection> handle{0};
    EXPECT_EQ(backend.Dial(Params(), handle), DIALUP_ERROR_NM_NOT_RUNNING);
    EXPECT_TRUE(log.All().contains("cannot reach the system bus")) << log.All().toStdString();
}

// A TUN interface of the test's own network namespace, holding an address.
class TunInterface {
public:
    bool Make(const char* name, const char* address) {
        m_fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
        if (m_fd < 0)
            return false;
        ifreq ifr{};
        ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
        std::snprintf(ifr.ifr_name, IFNAMSIZ, "%s", name);
        if (ioctl(m_fd, TUNSETIFF, &ifr) != 0)
            return false;
        const QByteArray cmd =
            QByteArray("ip addr add ") + address + "/32 dev " + name + " && ip link set " + name + " up";
        return std::system(cmd.constData()) == 0;
    }
    // Hands the kernel a packet as if it came through the tunnel: the interface's received counter
    // grows by its size.
    void Receive(int bytes) {
        QByteArray packet(bytes, '\0');
        packet[0] = 0x45; // IPv4, 20-byte header; the kernel counts it before it looks further
        packet[2] = static_cast<char>(bytes >> 8);
        packet[3] = static_cast<char>(bytes & 0xff);
        ASSERT_EQ(write(m_fd, packet.constData(), bytes), bytes);
    }
    ~TunInterface() {
        if (m_fd >= 0)
            close(m_fd);
    }

private:
    int m_fd = -1;
};

TEST(NetworkManagerDialUpRows, TunnelRowIsTheInterfaceHoldingTheReportedAddressNamedAfterTheEntry) {
    if (unshare(CLONE_NEWNET) != 0)
        GTEST_SKIP() << "no network namespace of our own (needs root)";
    std::system("ip link set lo up");
    TunInterface tun;
    ASSERT_TRUE(tun.Make("ppp0", "10.64.0.9"));
    tun.Receive(1000);

    FakeNetworkManager fake;
    ASSERT_TRUE(fake.Start()) << fake.Error().toStdString();
    BusSeam bus(fake.Address());
    fake.SetScript(R"({"outcome": "activate", "address": "10.64.0.9"})");
    NetworkManagerDialUp backend;
    ASSERT_EQ(backend.SetEntry(SplitTunnelEntry()), DIALUP_SUCCESS);
    ASSERT_EQ(backend.SetPreSharedKey(ENTRY, QStringLiteral("psk-123")), DIALUP_SUCCESS);

    auto rowNamed = [](const std::vector<DialUpInterfaceRow>& rows, const QString& name) {
        const DialUpInterfaceRow* found = nullptr;
        int count = 0;
        for (const DialUpInterfaceRow& row : rows) {
            if (row.description == name) {
                found = &row;
                ++count;
            }
        }
        return count == 1 ? found : nullptr;
    };
    std::vector<DialUpInterfaceRow> rows;
    ASSERT_EQ(backend.GetInterfaceRows(rows), DIALUP_SUCCESS);
    EXPECT_NE(rowNamed(rows, "ppp0"), nullptr); // no tunnel yet: the device's own name
    EXPECT_EQ(rowNamed(rows, ENTRY), nullptr);

    std::atomic<DialConnection> handle{0};
    ASSERT_EQ(backend.Dial(Params(), handle), DIALUP_SUCCESS);
    ASSERT_EQ(backend.GetInterfaceRows(rows), DIALUP_SUCCESS);
    const DialUpInterfaceRow* row = rowNamed(rows, ENTRY);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->inOctets, 1000u);
    EXPECT_EQ(rowNamed(rows, "ppp0"), nullptr);
    tun.Receive(500);
    ASSERT_EQ(backend.GetInterfaceRows(rows), DIALUP_SUCCESS);
    ASSERT_NE(rowNamed(rows, ENTRY), nullptr);
    EXPECT_EQ(rowNamed(rows, ENTRY)->inOctets, 1500u);

    // Hung up: the row is the device's again.
    ASSERT_EQ(backend.HangUp(handle), DIALUP_SUCCESS);
    ASSERT_EQ(backend.GetInterfaceRows(rows), DIALUP_SUCCESS);
    EXPECT_EQ(rowNamed(rows, ENTRY), nullptr);
}

TEST(NetworkManagerProfile, GatewayDropsAPortTheOutageBecomesEchoChecksAndEncryptionMapsToMppe) {
    struct Row {
        const char* phone;
        const char* gateway;
    };
    for (Row row : {Row{"gw.example.net", "gw.example.net"}, Row{"198.51.100.7:1701", "198.51.100.7"},
                    Row{"[2001:db8::1]:1701", "2001:db8::1"}, Row{"2001:db8::1", "2001:db8::1"}})
        EXPECT_EQ(NetworkManagerGateway(row.phone), row.gateway) << row.phone;

    DialUpEntry e = SplitTunnelEntry();
    e.networkOutageSeconds = 61; // rounds up: never shorter than asked
    e.encryption = DialUpEncryption::Required;
    e.requireEncryptedPassword = false;
    e.usePreSharedKey = false;
    const NmSettings s = BuildNetworkManagerProfile(e, QString(), "u", "bob");
    const NmStringMap data = s["vpn"]["data"].value<NmStringMap>();
    EXPECT_EQ(data["lcp-echo-failure"], "13");
    EXPECT_EQ(data["require-mppe"], "yes");
    EXPECT_FALSE(data.contains("refuse-pap"));
    EXPECT_FALSE(data.contains("ipsec-enabled"));
    EXPECT_FALSE(data.contains("ipsec-ike"));
    EXPECT_FALSE(data.contains("ipsec-esp"));
    EXPECT_FALSE(data.contains("user"));
    EXPECT_FALSE(s["vpn"].contains("secrets"));
    EXPECT_EQ(s["connection"]["permissions"].toStringList(), QStringList{"user:bob:"});
}

TEST(NetworkManagerCodes, EveryVpnFailureReasonHasItsDialCode) {
    const std::pair<unsigned, DWORD> table[] = {
        {0, DIALUP_ERROR_REMOTE_DISCONNECTION},    // unknown
        {1, DIALUP_ERROR_REMOTE_DISCONNECTION},    // none
        {2, DIALUP_ERROR_USER_DISCONNECTION},      // user disconnected
        {3, DIALUP_ERROR_REMOTE_DISCONNECTION},    // device disconnected
        {4, DIALUP_ERROR_REMOTE_DISCONNECTION},    // service stopped
        {5, DIALUP_ERROR_PROTOCOL},                // IP configuration invalid
        {6, 619},                                  // connect timeout
        {7, DIALUP_ERROR_NM_SERVICE_START_TIMEOUT}, // service start timeout
        {8, DIALUP_ERROR_NAME_NOT_RESOLVED},       // service start failed
        {9, DIALUP_ERROR_AUTHENTICATION_FAILURE},  // no secrets
        {10, DIALUP_ERROR_AUTHENTICATION_FAILURE}, // login failed
        {11, DIALUP_ERROR_CANNOT_FIND_ENTRY},      // connection removed
        {12, DIALUP_ERROR_REMOTE_DISCONNECTION},   // dependency failed
        {13, DIALUP_ERROR_REMOTE_DISCONNECTION},   // device realize failed
        {14, DIALUP_ERROR_REMOTE_DISCONNECTION},   // device removed
        {15, DIALUP_ERROR_NM_UNEXPECTED_ANSWER},   // a reason of a later NetworkManager
        {0xFFFFFFFFu, DIALUP_ERROR_NM_UNEXPECTED_ANSWER},
    };
    for (const auto& [reason, code] : table)
        EXPECT_EQ(NmVpnFailureCode(reason), code) << "reason " << reason;
}

TEST(NetworkManagerCodes, EveryDBusErrorNameHasItsDialCode) {
    const struct {
        const char* name;
        const char* text;
        DWORD code;
    } table[] = {
        {"org.freedesktop.NetworkManager.PermissionDenied", "", DIALUP_ERROR_ACCESS_DENIED},
        {"org.freedesktop.DBus.Error.AccessDenied", "", DIALUP_ERROR_ACCESS_DENIED},
        {"org.freedesktop.DBus.Error.AuthFailed", "", DIALUP_ERROR_ACCESS_DENIED},
        {"org.freedesktop.DBus.Error.InteractiveAuthorizationRequired", "", DIALUP_ERROR_ACCESS_DENIED},
        {"org.freedesktop.NetworkManager.ConnectionAlreadyActive", "", DIALUP_ERROR_ALREADY_DIALING},
        {"org.freedesktop.NetworkManager.MissingPlugin", "", DIALUP_ERROR_NM_PLUGIN_MISSING},
        {"org.freedesktop.NetworkManager.Failed", "The VPN service 'l2tp' was not installed.",
         DIALUP_ERROR_NM_PLUGIN_MISSING},
        {"org.freedesktop.DBus.Error.ServiceUnknown", "", DIALUP_ERROR_NM_NOT_RUNNING},
        {"org.freedesktop.DBus.Error.NameHasNoOwner", "", DIALUP_ERROR_NM_NOT_RUNNING},
        {"org.freedesktop.DBus.Error.NoServer", "", DIALUP_ERROR_NM_NOT_RUNNING},
        {"org.freedesktop.DBus.Error.Disconnected", "", DIALUP_ERROR_NM_NOT_RUNNING},
        {"org.freedesktop.DBus.Error.NoReply", "", DIALUP_ERROR_NM_NOT_RUNNING},
        {"org.freedesktop.DBus.Error.Timeout", "", DIALUP_ERROR_NM_NOT_RUNNING},
        {"org.freedesktop.DBus.Error.TimedOut", "", DIALUP_ERROR_NM_NOT_RUNNING},
        // Only the bus's own errors mean that nobody answers.
        {"org.freedesktop.NetworkManager.Timeout", "", DIALUP_ERROR_NM_UNEXPECTED_ANSWER},
        {"org.freedesktop.NetworkManager.Settings.UnknownConnection", "", DIALUP_ERROR_CANNOT_FIND_ENTRY},
        {"org.freedesktop.NetworkManager.UnknownDevice", "", DIALUP_ERROR_NM_UNEXPECTED_ANSWER},
        {"", "", DIALUP_ERROR_NM_UNEXPECTED_ANSWER},
    };
    for (const auto& row : table)
        EXPECT_EQ(NmDBusErrorCode(row.name, row.text), row.code) << row.name << " " << row.text;
}

} // namespace

// A backend may end while its bus thread handles a signal for it; its end must then neither run
// on that thread nor leave the thread running. Each round drops a connection and ends the
// backend at once, so the drop's state signals race the end.
TEST_F(NetworkManagerDialUpTest, ABackendEndingWhileItsSignalsArriveEndsCleanly) {
    for (int round = 0; round < 20; ++round) {
        WriteEntry(SplitTunnelEntry());
        std::atomic<DialConnection> handle{0};
        ASSERT_EQ(backend->Dial(Params(), handle), DIALUP_SUCCESS) << "round " << round;
        fake.Drop(ActivePath());
        backend.reset();
        backend = std::make_unique<NetworkManagerDialUp>();
    }
}
