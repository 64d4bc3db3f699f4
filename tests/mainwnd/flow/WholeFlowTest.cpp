// A user's whole run against the real pieces, in a network namespace of the test's own: the
// simulator (orchestrator and gateway) in-process, the route helper as its own program, the
// simulated dial-up making a real TUN interface. The login window signs in with the stored
// values, the main window connects by itself, shows moving rates, reconnects after the gateway
// drops the link, and takes the tunnel down on Stop and on close; the simulator's journal and the
// kernel's routes are read back at each step.
#include "support/TestEnv.h"

#include "common/CPromptDlg.h"
#include "core/Log.h"
#include "mainwnd/CMainDlg.h"
#include "platform/desktop/ProcessStart.h"
#include "platform/desktop/TrayIconCapture.h"
#include "platform/files/Profile.h"
#include "platform/ui/MessageBoxCapture.h"
#include "platform/ui/Messages.h"
#include "platform/ui/PopupMenu.h"
#include "res/AppMessages.h"
#include "res/Resources.h"
#include "services/sim/ServiceSimulator.h"
#include "signin/CLoginDlg.h"
#include "tunnel/RouteRecord.h"

#include <QCoreApplication>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QTimer>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString kSettings = QStringLiteral("Settings");

std::string Shell(const std::string& command) {
    QProcess p;
    p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QString::fromStdString(command)});
    p.waitForFinished(20000);
    return p.readAllStandardOutput().toStdString();
}

QStringList LogMessages() {
    QFile file(g_strLogFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList messages;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts))
        messages << line.mid(20);
    return messages;
}

int CountJournal(ServiceSimulator& sim, const std::string& endpoint, const std::string& bodyPart = {}) {
    int n = 0;
    for (const JournalEntry& e : sim.RequestJournal().Entries())
        if (e.endpoint == endpoint && (bodyPart.empty() || e.body.find(bodyPart) != std::string::npos))
            ++n;
    return n;
}

class WholeFlow : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0)
            GTEST_SKIP() << "needs a network namespace of its own (run as root)";
        ASSERT_EQ(Shell("ip link set lo up && echo ok"), "ok\n");
        // An uplink with a default route, as a machine has: the blacklist routes go through it.
        Shell("ip link add v0 type veth peer name v1 && ip addr add 10.99.0.2/24 dev v0 && ip link set v0 up "
              "&& ip link set v1 up && ip route add default via 10.99.0.1");

        InstallResources();
        InitLog();
        m_sim = std::make_unique<ServiceSimulator>(nullptr);
        std::string error;
        auto scenario = Scenario::Parse(R"({
          "discoveryHosts": ["discovery.quorvane.example", "discovery-backup.quorvane.example"],
          "orchDomain": "orch.quorvane.example",
          "accounts": [{"customerId": "10086", "userName": "alice@example.com", "password": "Alice-2024",
                        "token": "tok-alice"}],
          "connect": {"vgwIp": "${gateway}", "checkRepeatTimes": 8, "specialCaseCode": 0,
                      "publicIp": "203.0.113.10", "ipsecName": "tun-alice", "ipsecPassword": "Tunnel-Pass-1",
                      "psk": "Shared-Key-1"},
          "routes": {"ipSetMode": 0, "whiteIpSet": ["192.0.2.128/25"], "blackIpSet": ["203.0.113.0/24"]},
          "readiness": {"notReadyPolls": 0},
          "gateway": {"trafficBytesPerSecond": 200000}
        })",
                                        "flow scenario", ".", &error);
        ASSERT_TRUE(scenario) << error;
        m_sim->ReplaceScenario(scenario);
        ASSERT_TRUE(m_sim->Start("127.0.0.1", 0, &error)) << error;
        setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(m_sim->Port())).c_str(), 1);
        unsetenv("no_proxy");
        setenv("QUORVANE_DIALUP", "simulated", 1);

        // The route helper, as root, on a socket of this test.
        m_socket = testenv::MakeDir("routed") + "/routed.sock";
        qputenv("QUORVANE_ROUTED_SOCKET", m_socket.toUtf8());
        m_routed.setProgram(QStringLiteral(QUORVANE_ROUTED_PROGRAM));
        m_routed.setArguments({"--socket", m_socket, "--group", "root"});
        m_routed.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_routed.start();
        ASSERT_TRUE(m_routed.waitForStarted());
        ASSERT_TRUE(RunUntil([&] { return QFile::exists(m_socket); }));

        SetRegistryKey(QStringLiteral("Orvix Networks"));
        WriteProfileInt(kSettings, "AgreePrivacyPolicy", 1);
        WriteProfileString(kSettings, "CustomerId", "10086");
        WriteProfileString(kSettings, "Username", "alice@example.com");
        WriteProfileString(kSettings, "Password", "Alice-2024");
        WriteProfileString(kSettings, "AuthUrl", "http://orch.quorvane.example/api/mobile/v2/auth");
        SetLogListHook([](const QString& record) {
            const WindowHandle main = GetMainWindowHandle();
            if (main && WindowHasControl(main, 1040))
                PostTextMessage(main, WM_LOG_LINE, 0, record);
        });
    }
    void TearDown() override {
        SetLogListHook({});
        SetMainWindow(nullptr);
        if (m_routed.state() != QProcess::NotRunning) {
            m_routed.terminate();
            m_routed.waitForFinished(5000);
        }
        if (m_sim)
            m_sim->Stop();
        for (const auto& box : m_boxes.Boxes())
            ADD_FAILURE() << "message box: " << box.text.toStdString();
    }

    static bool Has(const std::string& routes, const std::string& what) {
        return routes.find(what) != std::string::npos;
    }

    std::unique_ptr<ServiceSimulator> m_sim;
    QProcess m_routed;
    QString m_socket;
    MessageBoxCapture m_boxes;
};

TEST_F(WholeFlow, SignInConnectRatesDropReconnectStopAndClose) {
    // Sign-in: the stored values sign in by themselves.
    CLoginDlg login;
    ASSERT_TRUE(login.Create());
    ASSERT_TRUE(RunUntil([&] { return !login.isVisible(); })) << LogMessages().join('\n').toStdString();
    ASSERT_EQ(CountJournal(*m_sim, "auth"), 1);
    login.DestroyWindow();

    // The main window connects at once.
    CMainDlg main;
    SetMainWindow(&main);
    ASSERT_TRUE(main.Create());
    ASSERT_TRUE(RunUntil([&] { return main.m_nConnState == CONN_CONNECTED; }))
        << LogMessages().join('\n').toStdString();
    EXPECT_EQ(main.m_btnMessage.text(), "Quorvane is connected");
    EXPECT_EQ(main.m_btnConnect.text(), "Stop");
    EXPECT_TRUE(main.m_chronometer.isVisible());
    EXPECT_EQ(CountJournal(*m_sim, "connect"), 1);
    EXPECT_EQ(Shell("ip link show Quorvane_L2TP >/dev/null 2>&1 && echo up"), "up\n");
    std::string routes = Shell("ip route show");
    EXPECT_TRUE(Has(routes, "192.0.2.128/25 dev Quorvane_L2TP")) << routes;
    EXPECT_TRUE(Has(routes, "203.0.113.0/24 via 10.99.0.1 dev v0")) << routes;
    EXPECT_TRUE(LogMessages().contains("Add Route"));
    EXPECT_TRUE(LogMessages().contains("Route added successfully")) << LogMessages().join('\n').toStdString();

    // The gateway's steady stream moves the receive rate.
    ASSERT_TRUE(RunUntil([&] {
        return main.GetDlgItemText(IDC_RECV_RATE) != "0" && main.GetDlgItemText(IDC_RECV_RATE) != "0.0";
    }));
    EXPECT_EQ(main.GetDlgItemText(IDC_RECV_UNIT), "Kbps");

    // The gateway drops the link: the window reconnects by itself.
    ASSERT_GE(m_sim->Gateway().DropAll(), 1);
    ASSERT_TRUE(RunUntil([&] { return LogMessages().contains("Reconnect"); }));
    ASSERT_TRUE(RunUntil([&] { return main.m_nConnState == CONN_CONNECTED; }));
    EXPECT_EQ(CountJournal(*m_sim, "connect"), 2);
    EXPECT_GE(LogMessages().count("Remove Route"), 1);
    routes = Shell("ip route show");
    EXPECT_TRUE(Has(routes, "192.0.2.128/25 dev Quorvane_L2TP")) << routes;
    EXPECT_TRUE(Has(routes, "203.0.113.0/24 via 10.99.0.1 dev v0")) << routes;

    // Stop: the tunnel and the blacklist routes go.
    main.m_btnConnect.click();
    EXPECT_EQ(main.m_nConnState, CONN_DISCONNECTED);
    EXPECT_EQ(LogMessages().last(), "Disconnected");
    EXPECT_EQ(main.GetDlgItemText(IDC_RECV_RATE), "0");
    ASSERT_TRUE(RunUntil(
        [&] { return Shell("ip link show Quorvane_L2TP >/dev/null 2>&1 || echo gone") == "gone\n"; }));
    routes = Shell("ip route show");
    EXPECT_FALSE(Has(routes, "203.0.113.0/24")) << routes;
    EXPECT_FALSE(Has(routes, "192.0.2.128/25 dev Quorvane_L2TP")) << routes;
    EXPECT_TRUE(Has(routes, "default via 10.99.0.1")) << routes;

    // Connect again, then close: the same clean-up, and the window ends.
    main.m_btnConnect.click();
    ASSERT_TRUE(RunUntil([&] { return main.m_nConnState == CONN_CONNECTED; }));
    main.close();
    EXPECT_FALSE(main.isVisible());
    EXPECT_EQ(main.m_nConnState, CONN_DISCONNECTED);
    ASSERT_TRUE(RunUntil(
        [&] { return Shell("ip link show Quorvane_L2TP >/dev/null 2>&1 || echo gone") == "gone\n"; }));
    routes = Shell("ip route show");
    EXPECT_FALSE(Has(routes, "203.0.113.0/24")) << routes;

    // The list shows what the log shows.
    QCoreApplication::processEvents();
    auto* list = main.GetDlgItemAs<QListWidget>(IDC_LOG_LIST);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->findItems("Reconnect", Qt::MatchEndsWith).size() >= 1);
    main.DestroyWindow();
}

// The ways out of the tray: Exit while connected takes the tunnel and the blacklist routes down
// before the window ends; a confirmed sign-out does the same, forgets the stored password and
// starts a fresh copy with "-logout", whose login window then does not sign in by itself.
TEST_F(WholeFlow, TrayExitAndSignOutTakeTheTunnelDownAndTheNewCopyWaitsForThePassword) {
    TrayIconCapture tray;
    ProcessStartCapture starts;
    auto tunnelGone = [] { return Shell("test -d /sys/class/net/Quorvane_L2TP || echo gone") == "gone\n"; };
    {
        CLoginDlg login; // signs in by itself with the stored values, storing the token
        ASSERT_TRUE(login.Create());
        ASSERT_TRUE(RunUntil([&] { return !login.isVisible(); })) << LogMessages().join('\n').toStdString();
        login.DestroyWindow();
    }
    {
        CMainDlg main;
        SetMainWindow(&main);
        ASSERT_TRUE(main.Create());
        ASSERT_TRUE(RunUntil([&] { return main.m_nConnState == CONN_CONNECTED; }))
            << LogMessages().join('\n').toStdString();
        ASSERT_TRUE(Has(Shell("ip route show"), "203.0.113.0/24 via 10.99.0.1 dev v0"));
        PopupMenu::SetTrackHookForTest([](const PopupMenu&, QPoint) { return ID_TRAY_EXIT; });
        ASSERT_TRUE(tray.RightClick(main.GetSafeHwnd(), kTrayIconId));
        ASSERT_TRUE(RunUntil([&] { return !main.isVisible(); }));
        PopupMenu::SetTrackHookForTest(nullptr);
        // Everything is down by the time Exit returns, before the process would end.
        EXPECT_FALSE(Has(Shell("ip route show"), "203.0.113.0/24")) << "blacklist routes removed";
        EXPECT_EQ(main.m_nConnState, CONN_DISCONNECTED);
        EXPECT_TRUE(tray.Icons().empty()) << "the icon was removed";
        ASSERT_TRUE(RunUntil(tunnelGone));
        main.DestroyWindow();
        SetMainWindow(nullptr);
    }
    {
        CMainDlg main;
        SetMainWindow(&main);
        ASSERT_TRUE(main.Create());
        ASSERT_TRUE(RunUntil([&] { return main.m_nConnState == CONN_CONNECTED; }));
        QTimer::singleShot(0, [&] {
            if (auto* prompt = dynamic_cast<CPromptDlg*>(main.m_pSignOutPrompt))
                prompt->m_btnOK.click();
        });
        main.m_btnSignOut.click();
        EXPECT_FALSE(main.isVisible()) << "the window ends after the relaunch";
        EXPECT_FALSE(Has(Shell("ip route show"), "203.0.113.0/24"));
        EXPECT_EQ(GetProfileString(kSettings, "Password", "kept"), "");
        ASSERT_EQ(starts.Starts().size(), 1u);
        EXPECT_EQ(starts.Starts()[0].arguments, QStringList({"-logout"}));
        ASSERT_TRUE(RunUntil(tunnelGone));
        main.DestroyWindow();
        SetMainWindow(nullptr);
    }
    // The new copy's login window: the user and customer are filled in, the password is not, and
    // no sign-in starts by itself.
    const int signIns = CountJournal(*m_sim, "auth");
    CLoginDlg login;
    ASSERT_TRUE(login.Create());
    QCoreApplication::processEvents();
    EXPECT_EQ(login.m_pThread, nullptr);
    EXPECT_TRUE(login.isVisible());
    EXPECT_EQ(login.m_editUsername.text(), "alice@example.com");
    EXPECT_EQ(CountJournal(*m_sim, "auth"), signIns);
    login.DestroyWindow();
}

} // namespace
