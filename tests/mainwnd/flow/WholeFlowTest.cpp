// A user's whole run against the real pieces, in a network namespace of the test's own: the
// simulator (orchestrator and gateway) in-process, the route helper as its own program, the
// simulated dial-up making a real TUN interface. The login window signs in with the stored
// values, the main window connects by itself, shows moving rates, reconnects after the gateway
// drops the link, and takes the tunnel down on Stop and on close; the simulator's journal and the
// kernel's routes are read back at each step.
#include "support/NetnsRun.h"

#include "nm/FakeNetworkManager.h"

#include "common/CPromptDlg.h"
#include "mainwnd/CMainDlg.h"
#include "platform/Seams.h"
#include "platform/desktop/ProcessStart.h"
#include "platform/desktop/TrayIconCapture.h"
#include "platform/dialup/DialUpLog.h"
#include "platform/dialup/NetworkManagerDialUp.h"
#include "platform/ui/PopupMenu.h"
#include "signin/CLoginDlg.h"
#include "tunnel/RouteRecord.h"

#include <QCoreApplication>
#include <QListWidget>
#include <QTimer>

#include <mutex>

namespace {

using netnsrun::LogMessages;
using netnsrun::Shell;

const QString kSettings = QStringLiteral("Settings");

class WholeFlow : public NetnsRun {
protected:
    void SetUp() override {
        StartRun(netnsrun::kScenario);
        if (IsSkipped() || HasFatalFailure())
            return;
        StoreSignIn("alice@example.com", "Alice-2024");
    }

    static bool Has(const std::string& routes, const std::string& what) {
        return routes.find(what) != std::string::npos;
    }

    // Asked of the namespace itself: /sys/class/net shows the namespace that mounted it, not ours.
    static bool TunnelGone() {
        return Shell("ip link show Quorvane_L2TP >/dev/null 2>&1 || echo gone") == "gone\n";
    }

    // The login window signs in by itself with the stored values, storing the token, and ends.
    void SignInByItself() {
        CLoginDlg login;
        ASSERT_TRUE(login.Create());
        ASSERT_TRUE(RunUntil([&] { return !login.isVisible(); })) << LogMessages().join('\n').toStdString();
        login.DestroyWindow();
    }

    // Opens the main window, which connects at once, and waits until it is connected.
    void OpenConnected(CMainDlg& main) {
        SetMainWindow(&main);
        ASSERT_TRUE(main.Create());
        ASSERT_TRUE(RunUntil([&] { return main.m_nConnState == CONN_CONNECTED; }))
            << LogMessages().join('\n').toStdString();
    }
};

TEST_F(WholeFlow, SignInConnectRatesDropReconnectStopAndClose) {
    // Sign-in: the stored values sign in by themselves.
    ASSERT_NO_FATAL_FAILURE(SignInByItself());
    ASSERT_EQ(CountJournal("auth"), 1);

    // The main window connects at once.
    CMainDlg main;
    ASSERT_NO_FATAL_FAILURE(OpenConnected(main));
    EXPECT_EQ(main.m_btnMessage.text(), "Quorvane is connected");
    EXPECT_EQ(main.m_btnConnect.text(), "Stop");
    EXPECT_TRUE(main.m_chronometer.isVisible());
    EXPECT_EQ(CountJournal("connect"), 1);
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
    EXPECT_EQ(CountJournal("connect"), 2);
    EXPECT_GE(LogMessages().count("Remove Route"), 1);
    routes = Shell("ip route show");
    EXPECT_TRUE(Has(routes, "192.0.2.128/25 dev Quorvane_L2TP")) << routes;
    EXPECT_TRUE(Has(routes, "203.0.113.0/24 via 10.99.0.1 dev v0")) << routes;

    // Stop: the tunnel and the blacklist routes go.
    main.m_btnConnect.click();
    EXPECT_EQ(main.m_nConnState, CONN_DISCONNECTED);
    EXPECT_EQ(LogMessages().last(), "Disconnected");
    EXPECT_EQ(main.GetDlgItemText(IDC_RECV_RATE), "0");
    ASSERT_TRUE(RunUntil(TunnelGone));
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
    ASSERT_TRUE(RunUntil(TunnelGone));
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
    ASSERT_NO_FATAL_FAILURE(SignInByItself());
    {
        CMainDlg main;
        ASSERT_NO_FATAL_FAILURE(OpenConnected(main));
        ASSERT_TRUE(Has(Shell("ip route show"), "203.0.113.0/24 via 10.99.0.1 dev v0"));
        PopupMenu::SetTrackHookForTest([](const PopupMenu&, QPoint) { return ID_TRAY_EXIT; });
        ASSERT_TRUE(tray.RightClick(main.GetSafeHwnd(), kTrayIconId));
        ASSERT_TRUE(RunUntil([&] { return !main.isVisible(); }));
        PopupMenu::SetTrackHookForTest(nullptr);
        // Everything is down by the time Exit returns, before the process would end.
        EXPECT_FALSE(Has(Shell("ip route show"), "203.0.113.0/24")) << "blacklist routes removed";
        EXPECT_EQ(main.m_nConnState, CONN_DISCONNECTED);
        EXPECT_TRUE(tray.Icons().empty()) << "the icon was removed";
        ASSERT_TRUE(RunUntil(TunnelGone));
        main.DestroyWindow();
        SetMainWindow(nullptr);
    }
    {
        CMainDlg main;
        ASSERT_NO_FATAL_FAILURE(OpenConnected(main));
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
        ASSERT_TRUE(RunUntil(TunnelGone));
        main.DestroyWindow();
        SetMainWindow(nullptr);
    }
    // The new copy's login window: the user and customer are filled in, the password is not, and
    // no sign-in starts by itself.
    const int signIns = CountJournal("auth");
    CLoginDlg login;
    ASSERT_TRUE(login.Create());
    QCoreApplication::processEvents();
    EXPECT_EQ(login.m_pThread, nullptr);
    EXPECT_TRUE(login.isVisible());
    EXPECT_EQ(login.m_editUsername.text(), "alice@example.com");
    EXPECT_EQ(CountJournal("auth"), signIns);
    login.DestroyWindow();
}

// The same run with the real tunnel's backend, against a fake NetworkManager on a private bus:
// its activation reports 10.64.0.2, which a pppN device of the namespace holds, and the route
// helper, on that bus too, finds the tunnel there.
class NetworkManagerFlow : public WholeFlow {
protected:
    void SetUp() override {
        WholeFlow::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(m_fake.Start()) << m_fake.Error().toStdString();
        ASSERT_EQ(Shell("ip tuntap add dev ppp0 mode tun && ip addr add 10.64.0.2/32 dev ppp0 && "
                        "ip link set ppp0 up && echo ok"),
                  "ok\n");
        setenv("DBUS_SYSTEM_BUS_ADDRESS", qPrintable(m_fake.Address()), 1);
        StopRouteHelper();
        QFile::remove(m_socket);
        m_routed.start();
        ASSERT_TRUE(m_routed.waitForStarted());
        ASSERT_TRUE(RunUntil([&] { return QFile::exists(m_socket); }));
        m_seams = std::make_unique<ScopedSeams>([&](Seams& s) {
            s.systemBus = m_fake.Address();
            s.dialUp = m_backend;
        });
        SetDialUpLogSink([this](const QString& line) {
            std::lock_guard lock(m_dialUpMutex);
            m_dialUpLines << line;
        });
    }

    void TearDown() override {
        SetDialUpLogSink(nullptr);
        m_seams.reset();
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        WholeFlow::TearDown();
    }

    // What the backend logged, in NetworkManager's words.
    QString DialUpLines() {
        std::lock_guard lock(m_dialUpMutex);
        return m_dialUpLines.join('\n');
    }

    FakeNetworkManager m_fake;
    std::mutex m_dialUpMutex;
    QStringList m_dialUpLines;
    std::shared_ptr<DialUpBackend> m_backend = std::make_shared<NetworkManagerDialUp>();
    std::unique_ptr<ScopedSeams> m_seams;
};

// NetworkManager restarting under a connected tunnel is a drop: the window logs Reconnect, the
// redial waits for NetworkManager's return (it is not a final "not running"), ends the connection
// NetworkManager kept, and the window is connected again with its routes.
TEST_F(NetworkManagerFlow, ARestartOfNetworkManagerWhileConnectedIsReconnected) {
    ASSERT_NO_FATAL_FAILURE(SignInByItself());
    CMainDlg main;
    ASSERT_NO_FATAL_FAILURE(OpenConnected(main));
    EXPECT_TRUE(Has(Shell("ip route show"), "192.0.2.128/25 dev ppp0")) << Shell("ip route show");
    const QStringList before = m_fake.ActiveConnections();
    ASSERT_EQ(before.size(), 1);

    m_fake.Leave();
    ASSERT_TRUE(RunUntil([&] { return LogMessages().contains("Reconnect"); }));
    // The redial waits for NetworkManager, still connecting.
    ASSERT_TRUE(RunUntil([&] { return DialUpLines().contains("waiting up to 30 s"); }));
    EXPECT_EQ(main.m_nConnState, CONN_CONNECTING);

    m_fake.ComeBack();
    ASSERT_TRUE(RunUntil([&] { return main.m_nConnState == CONN_CONNECTED; }))
        << LogMessages().join('\n').toStdString();
    EXPECT_EQ(m_fake.JournalCount("ActivateConnection"), 2);
    EXPECT_TRUE(m_fake.Journal().contains("DeactivateConnection " + before.first()));
    EXPECT_FALSE(LogMessages().join('\n').contains("NetworkManager is not running"));
    ASSERT_TRUE(RunUntil([&] { return Has(Shell("ip route show"), "192.0.2.128/25 dev ppp0"); }));
    main.DestroyWindow();
}

} // namespace
