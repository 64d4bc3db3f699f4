// The main window's connection state machine, driven by the messages its workers would send:
// the transition table with the button looks, every result code with its retry rule, the link
// reports in each state, the dial timeout, Stop and closing with their routes.
#include "MainWndTestSupport.h"

#include "mainwnd/RetryGuard.h"
#include "platform/time/WorkerThread.h"
#include "tunnel/RouteRecord.h"
#include "tunnel/StatusThread.h"
#include "tunnel/VpnEntry.h"

#include <QCoreApplication>
#include <QLabel>

using namespace mainwndtest;

namespace {

// Tests that drive the main window through the result and link messages its workers would post.
// Reach takes a freshly opened window, which is already connecting after Open, to the wanted
// state. It sends result 0 to reach connected and result 112 to reach disconnected, 112 being one
// of the final codes in the result table.
class ConnectionState : public MainWndFixture {
protected:
    // From the connecting state of a fresh window to the wanted one.
    void Reach(TestMainDlg& dlg, int state) {
        ASSERT_EQ(dlg.m_nConnState, CONN_CONNECTING);
        // For CONN_CONNECTING no result is sent, so the window stays where Open left it and the
        // last assertion checks that state again.
        if (state == CONN_CONNECTED)
            Result(dlg, 0);
        else if (state == CONN_DISCONNECTED)
            Result(dlg, 112); // a final failure
        ASSERT_EQ(dlg.m_nConnState, state);
    }
};

// Open runs the whole start-up. The log must hold exactly these twelve messages, each starting
// with the expected prefix and in this order, so any added, dropped or reordered log line fails
// here.
TEST_F(ConnectionState, StartUpLogsEveryStepInOrderAndConnectsAtOnce) {
    TestMainDlg dlg;
    Open(dlg);
    const QStringList expected = {"Before CSkinDialog OnInitDialog",
                                  "After CSkinDialog OnInitDialog",
                                  "Before InitBrush",
                                  "Before InitFont",
                                  "Before InitImageBtn",
                                  "Before InitImages",
                                  "Before InitCtlText",
                                  "User alice login",
                                  "Serial ",
                                  "Before InitEditCtl",
                                  "OnInitDialog finish",
                                  "Start connecting"};
    QStringList log = LogMessages();
    ASSERT_EQ(log.size(), expected.size()) << log.join(" | ").toStdString();
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(log[i].startsWith(expected[i])) << i << ": " << log[i].toStdString();
    // Index 8 is the "Serial " line. Being longer than its seven-character prefix shows that a
    // serial was appended to it.
    EXPECT_GT(log[8].size(), 7) << "the serial follows";

    EXPECT_EQ(dlg.m_nConnState, CONN_CONNECTING);
    EXPECT_EQ(dlg.m_connectStarts, 1);
    EXPECT_FALSE(dlg.m_btnConnect.isEnabled());
    EXPECT_EQ(dlg.m_btnConnect.text(), "Connecting");
    EXPECT_EQ(Text(dlg, IDC_MAIN_USER), "alice");
    // Opening the window also fills the global route record's entry name, which later connects
    // use.
    EXPECT_EQ(g_routeInfo.strEntryName, "Quorvane_L2TP");
    EXPECT_EQ(dlg.windowTitle(), "Quorvane_mainWindow");

    // The lines shown in the list arrive through the message queue.
    QCoreApplication::processEvents();
    auto* list = dlg.GetDlgItemAs<QListWidget>(IDC_LOG_LIST);
    ASSERT_NE(list, nullptr);
    // Only three of the twelve log messages reach the list, and they arrive only after
    // processEvents. The first is the sign-in line and the third is "Start connecting".
    ASSERT_EQ(list->count(), 3);
    EXPECT_TRUE(list->item(0)->text().endsWith("User alice login"));
    EXPECT_TRUE(list->item(2)->text().endsWith("Start connecting"));
    EXPECT_GT(dlg.m_nLogExtent, 0);
}

// For each row a fresh window is brought to `from` and fed two samples two seconds apart, so the
// rate labels hold a value. It is then asked for `to`, and `state` is where it really ends up. The
// rows show the refused moves: disconnected cannot jump to connected, and connected cannot go back
// to connecting; both keep their current looks.
TEST_F(ConnectionState, TransitionTableWithButtonLooks) {
    const QColor green(109, 188, 101), stopBack(235, 243, 249), grey(178, 184, 187);
    const struct {
        int from;
        int to;
        int state; // after the request
        const char* text;
        bool enabled;
        QColor back;
        bool clockShown;
    } rows[] = {
        {CONN_DISCONNECTED, CONN_CONNECTING, CONN_CONNECTING, "Connecting", false, green, false},
        {CONN_DISCONNECTED, CONN_CONNECTED, CONN_DISCONNECTED, "Connect", true, green, false},
        {CONN_DISCONNECTED, CONN_DISCONNECTED, CONN_DISCONNECTED, "Connect", true, green, false},
        {CONN_CONNECTING, CONN_CONNECTED, CONN_CONNECTED, "Stop", true, stopBack, true},
        {CONN_CONNECTING, CONN_DISCONNECTED, CONN_DISCONNECTED, "Connect", true, green, false},
        {CONN_CONNECTING, CONN_CONNECTING, CONN_CONNECTING, "Connecting", false, green, false},
        {CONN_CONNECTED, CONN_DISCONNECTED, CONN_DISCONNECTED, "Connect", true, green, false},
        {CONN_CONNECTED, CONN_CONNECTING, CONN_CONNECTED, "Stop", true, stopBack, true},
        {CONN_CONNECTED, CONN_CONNECTED, CONN_CONNECTED, "Stop", true, stopBack, true},
    };
    for (const auto& row : rows) {
        TestMainDlg dlg;
        Open(dlg);
        Reach(dlg, row.from);
        // Samples 1000 and 3000 taken 2000 ms apart give a non-zero rate, which makes the later
        // reset to "0" on leaving the connected state observable.
        Sample(dlg, "1000,1000");
        m_clock.Advance(2000);
        Sample(dlg, "3000,3000");
        dlg.SetConnState(row.to);
        const std::string what = std::to_string(row.from) + "->" + std::to_string(row.to);
        EXPECT_EQ(dlg.m_nConnState, row.state) << what;
        // (the connecting text has gained dots meanwhile)
        EXPECT_TRUE(dlg.m_btnConnect.text().startsWith(row.text)) << what;
        EXPECT_EQ(dlg.m_btnConnect.isEnabled(), row.enabled) << what;
        EXPECT_EQ(dlg.m_btnConnect.m_clrBack, row.back) << what;
        EXPECT_EQ(dlg.m_chronometer.isVisible(), row.clockShown) << what;
        EXPECT_EQ(dlg.GetDlgItem(IDC_CLOCK)->isVisible(), row.clockShown) << what;
        // The border and text colours are checked only outside the connecting state. The connected
        // state uses a dark text, and disconnected uses white.
        if (row.state != CONN_CONNECTING) {
            EXPECT_EQ(dlg.m_btnConnect.m_clrBorder, grey) << what;
            EXPECT_EQ(dlg.m_btnConnect.m_clrText,
                      row.state == CONN_CONNECTED ? QColor(52, 58, 64) : QColor(Qt::white))
                << what;
        }
        // Leaving the connected state resets the rate labels.
        if (row.from == CONN_CONNECTED && row.state == CONN_DISCONNECTED) {
            EXPECT_EQ(Text(dlg, IDC_RECV_RATE), "0") << what;
        }
        dlg.DestroyWindow();
    }
}

// A result of 0 shows the success notice and starts the status worker once. It also starts a
// chronometer at 00:00:00 that follows the fixture's test clock rather than real time.
TEST_F(ConnectionState, ConnectedShowsTheNoticeAndStartsTheMonitorAndTheChronometer) {
    TestMainDlg dlg;
    Open(dlg);
    Result(dlg, 0);
    EXPECT_EQ(dlg.m_btnMessage.text(), "Quorvane is connected");
    EXPECT_TRUE(dlg.m_btnMessage.isVisible());
    EXPECT_EQ(dlg.m_statusStarts, 1);
    EXPECT_EQ(dlg.m_chronometer.text(), "00:00:00");
    EXPECT_EQ(CountLog("Connected"), 1);
    m_clock.Advance(3000);
    EXPECT_EQ(dlg.m_chronometer.text(), "00:00:03");
    // With 3000 ms plus 1000 ms, 4000 ms have passed since the connect, which is when the notice
    // hides itself.
    m_clock.Advance(1000); // the success notice hides itself after 4 s
    EXPECT_FALSE(dlg.m_btnMessage.isVisible());

    // Connected while another page shows: the clock and the chronometer stay hidden, and come back
    // with the Home page.
    dlg.SetConnState(CONN_DISCONNECTED);
    // From disconnected, OnConnectButton starts a new attempt. The Log page is then shown before
    // its success arrives, so the chronometer is started while hidden.
    dlg.OnConnectButton();
    dlg.SwitchPage(PAGE_LOG);
    Result(dlg, 0);
    EXPECT_FALSE(dlg.m_chronometer.isVisible());
    EXPECT_FALSE(dlg.GetDlgItem(IDC_CLOCK)->isVisible());
    dlg.SwitchPage(PAGE_HOME);
    EXPECT_TRUE(dlg.m_chronometer.isVisible());
    EXPECT_TRUE(dlg.GetDlgItem(IDC_CLOCK)->isVisible());
    dlg.DestroyWindow();
}

// Each row runs in a fresh window. A null server text sends no text pointer at all, which differs
// from sending an empty one. Retrying rows expect one "Reconnect", a second connect start, the
// connecting state, no notice and the retry guard set. Final rows expect the disconnected state, a
// single start, and the text on the visible message button with the button reading Connect again.
TEST_F(ConnectionState, EveryResultCodeWithItsTextAndRetryRule) {
    const struct {
        DWORD code;
        const char* serverText; // null: none
        const char* text;
        bool retries;
    } rows[] = {
        {756, nullptr, "2005 The connection is already being dialed!", false},
        {403, nullptr, "2001 Wrong username or password!", false},
        {403, "Your account is locked", "Your account is locked", false},
        {405, nullptr, "2001 Wrong username or password!", false},
        {112, nullptr, "2011 The token is lost, please sign out and log in again", false},
        {100, nullptr, "2004 Server may be unreachable!", true},
        {12007, nullptr, "2003 Can not resolve server address", true},
        {12002, nullptr, "2002 Request time out. The network might be unavailable", true},
        {12029, nullptr, "2002 Request time out. The network might be unavailable", true},
        {12030, nullptr, "2009 Unknown error code=12030", true},
        {800, nullptr, "2007 Server may be unreachable!", false},
        {619, nullptr, "Request time out", false},
        {868, nullptr, "Can not find the gateway: its name could not be resolved", false},
        {5, nullptr, "Please run as an administrator", false},
        // NetworkManager's plugin that did not start in time is a busy machine: one more attempt.
        {20004, nullptr, "NetworkManager's L2TP service did not start in time; the machine may be busy", true},
        {777777, nullptr, "2009 Unknown error code=777777", false},
        {777777, "Something the server said", "Something the server said", false},
    };
    for (const auto& row : rows) {
        TestMainDlg dlg;
        Open(dlg);
        g_hDialConn = 0;
        const QString serverText = row.serverText ? QString::fromUtf8(row.serverText) : QString();
        Result(dlg, row.code, row.serverText ? &serverText : nullptr);
        const std::string what = std::to_string(row.code);
        // The expected text must also be among the logged messages, whether or not the code
        // retries.
        EXPECT_EQ(LogMessages().contains(QString::fromUtf8(row.text)), true) << what;
        EXPECT_FALSE(g_bMonitorRun) << what;
        if (row.retries) {
            EXPECT_EQ(CountLog("Reconnect"), 1) << what;
            EXPECT_EQ(dlg.m_nConnState, CONN_CONNECTING) << what;
            EXPECT_EQ(dlg.m_connectStarts, 2) << what;
            EXPECT_FALSE(dlg.m_btnMessage.isVisible()) << what;
            EXPECT_TRUE(g_bRetryGuard) << what;
        } else {
            EXPECT_EQ(CountLog("Reconnect"), 0) << what;
            EXPECT_EQ(dlg.m_nConnState, CONN_DISCONNECTED) << what;
            EXPECT_EQ(dlg.m_connectStarts, 1) << what;
            EXPECT_TRUE(dlg.m_btnMessage.isVisible()) << what;
            EXPECT_EQ(dlg.m_btnMessage.text().toStdString(), row.text) << what;
            EXPECT_EQ(dlg.m_btnConnect.text(), "Connect") << what;
        }
        dlg.DestroyWindow();
        // The log file is removed after each row so that the next row's CountLog and LogMessages
        // start from an empty log.
        QFile::remove(g_strLogFile);
    }
}

// Code 111 neither ends nor retries the attempt. The window stays connecting and shows only a
// warning, which hides itself after 4000 ms just as the success notice does.
TEST_F(ConnectionState, JustDisconnectedOnlyWarns) {
    TestMainDlg dlg;
    Open(dlg);
    Result(dlg, 111);
    EXPECT_EQ(dlg.m_nConnState, CONN_CONNECTING);
    EXPECT_EQ(dlg.m_btnMessage.text(),
              "Just disconnected, may need to wait a little longer for re-connection");
    m_clock.Advance(4000); // a warning hides itself
    EXPECT_FALSE(dlg.m_btnMessage.isVisible());
    dlg.DestroyWindow();
}

// The first 12002 retries and sets the retry guard. The second 12002 finds the guard set and is
// final, so there are 2 starts and 1 "Reconnect". Clicking Connect makes the third start and
// clears the guard, so the following 12029 retries again and brings the count to 4.
TEST_F(ConnectionState, TimeoutTwiceRetriesOnceThenShowsTheText) {
    TestMainDlg dlg;
    Open(dlg);
    Result(dlg, 12002);
    EXPECT_EQ(dlg.m_nConnState, CONN_CONNECTING);
    Result(dlg, 12002);
    EXPECT_EQ(dlg.m_nConnState, CONN_DISCONNECTED);
    EXPECT_EQ(dlg.m_connectStarts, 2);
    EXPECT_EQ(CountLog("Reconnect"), 1);
    EXPECT_EQ(dlg.m_btnMessage.text(), "2002 Request time out. The network might be unavailable");
    EXPECT_TRUE(dlg.m_btnMessage.isVisible());

    // Pressing Connect clears the guard: the next attempt may retry again.
    dlg.m_btnConnect.click();
    EXPECT_FALSE(g_bRetryGuard);
    EXPECT_FALSE(dlg.m_btnMessage.isVisible());
    Result(dlg, 12029);
    EXPECT_EQ(dlg.m_nConnState, CONN_CONNECTING);
    EXPECT_EQ(dlg.m_connectStarts, 4);
    dlg.DestroyWindow();
}

TEST_F(ConnectionState, LinkReportsInEachState) {
    TestMainDlg dlg;
    Open(dlg);

    // While connecting: only the rates are cleared.
    LinkLost(dlg);
    EXPECT_EQ(dlg.m_nConnState, CONN_CONNECTING);
    EXPECT_EQ(dlg.m_connectStarts, 1);

    // While connected: reconnect at once, every time, whatever the retry guard says.
    Result(dlg, 0);
    // Each drop first makes the rates non-zero with two samples taken 2000 ms apart. The guard is
    // set only on the second drop, to show that a lost link while connected ignores it. Each drop
    // adds one start and one "Reconnect", clears the labels and the sample time, and hides the
    // chronometer. Result 0 then reconnects for the next round, so three drops end at 4 starts.
    for (int drop = 1; drop <= 3; ++drop) {
        Sample(dlg, "1000,1000");
        m_clock.Advance(2000);
        Sample(dlg, "3000,9000");
        ASSERT_NE(Text(dlg, IDC_RECV_RATE), "0");
        g_bRetryGuard = drop == 2;
        LinkLost(dlg);
        EXPECT_EQ(dlg.m_nConnState, CONN_CONNECTING) << drop;
        EXPECT_EQ(dlg.m_connectStarts, 1 + drop) << drop;
        EXPECT_EQ(CountLog("Reconnect"), drop);
        EXPECT_EQ(Text(dlg, IDC_RECV_RATE), "0");
        EXPECT_EQ(Text(dlg, IDC_RECV_UNIT), "Kbps");
        EXPECT_EQ(Text(dlg, IDC_SEND_RATE), "0");
        EXPECT_EQ(dlg.m_rates.sampleTimeMs, 0);
        EXPECT_FALSE(dlg.m_chronometer.isVisible());
        Result(dlg, 0);
    }

    // While disconnected: nothing but the rates.
    dlg.m_btnConnect.click(); // Stop
    ASSERT_EQ(dlg.m_nConnState, CONN_DISCONNECTED);
    LinkLost(dlg);
    // A link-status message carrying another value likewise changes neither the state nor the
    // start count.
    SendMessage(dlg.GetSafeHwnd(), WM_LINK_STATUS, 12345, 0);
    EXPECT_EQ(dlg.m_nConnState, CONN_DISCONNECTED);
    EXPECT_EQ(dlg.m_connectStarts, 4);
    dlg.DestroyWindow();
}

// The dial timeout timer sets g_bDialTimedOut, stops the monitor and leaves the window
// disconnected. A success that arrives after that is still logged and still starts the status
// worker once, but the window stays disconnected and shows no chronometer.
TEST_F(ConnectionState, DialSuccessAfterTheTimeoutStaysDisconnectedButRunsTheRest) {
    TestMainDlg dlg;
    Open(dlg);
    g_bMonitorRun = true;
    SendMessage(dlg.GetSafeHwnd(), WM_TIMER, TIMER_DIAL_TIMEOUT, 0);
    EXPECT_TRUE(g_bDialTimedOut);
    EXPECT_FALSE(g_bMonitorRun);
    EXPECT_EQ(dlg.m_nConnState, CONN_DISCONNECTED);
    EXPECT_EQ(dlg.m_btnConnect.text(), "Connect");

    Result(dlg, 0);
    EXPECT_EQ(dlg.m_nConnState, CONN_DISCONNECTED);
    EXPECT_EQ(CountLog("Connected"), 1);
    EXPECT_EQ(dlg.m_statusStarts, 1);
    EXPECT_FALSE(dlg.m_chronometer.isVisible());
    // The 800 that the dial reports next is final.
    Result(dlg, 800);
    EXPECT_EQ(dlg.m_btnMessage.text(), "2007 Server may be unreachable!");
    EXPECT_EQ(dlg.m_nConnState, CONN_DISCONNECTED);
    dlg.DestroyWindow();
}

// After a dial time-out and a new Connect, the old dial's report (its hang-up, 631) arrives late:
// it must neither end the new attempt nor stop the new dial's timer.
TEST_F(ConnectionState, AnEarlierAttemptsLateReportIsIgnored) {
    TestMainDlg dlg;
    Open(dlg);
    // The shared pointer keeps the first attempt's info alive after a new Connect replaces it, so
    // its cancelled flag and generation can still be read.
    const std::shared_ptr<CONNECT_INFO> old = dlg.m_pConnectInfo;
    const std::uint32_t first = old->generation;
    SendMessage(dlg.GetSafeHwnd(), WM_TIMER, TIMER_DIAL_TIMEOUT, 0);
    dlg.m_btnConnect.click();
    ASSERT_NE(dlg.m_pConnectInfo->generation, first);
    EXPECT_TRUE(old->cancelled) << "a new attempt abandons the one before";
    // The timer is restarted by hand as the new attempt's dial would do. This lets the test show
    // that the late report does not kill it.
    dlg.SetTimer(TIMER_DIAL_TIMEOUT, DIAL_TIMEOUT_MS); // the new attempt's dial is under way
    // The new attempt's record is given a whitelist, so g_routeInfo shows which attempt's record
    // was handed back.
    dlg.m_pConnectInfo->route.ipSetMode = ROUTE_MODE_WHITELIST;
    dlg.m_pConnectInfo->route.strWhiteList = QStringLiteral("192.0.2.0/24");

    // ConnectResultParam packs code 631 together with the first attempt's generation. Because that
    // generation no longer matches the current one, the report is dropped: no text is logged, the
    // state is unchanged and no route record is handed back.
    SendMessage(dlg.GetSafeHwnd(), WM_CONNECT_RESULT, ConnectResultParam(631, first), 0);
    EXPECT_EQ(dlg.m_nConnState, CONN_CONNECTING);
    EXPECT_EQ(CountLog("2009 Unknown error code=631"), 0);
    EXPECT_EQ(g_routeInfo.ipSetMode, ROUTE_MODE_NONE) << "an old attempt hands back no route record";
    // Advancing by the full timeout shows that the new dial's timer survived the stale report.
    m_clock.Advance(DIAL_TIMEOUT_MS);
    EXPECT_TRUE(g_bDialTimedOut) << "the new dial's timer still runs";
    EXPECT_EQ(dlg.m_nConnState, CONN_DISCONNECTED);

    // The current attempt's report counts, and brings its route record back.
    Result(dlg, 800);
    EXPECT_EQ(dlg.m_btnMessage.text(), "2007 Server may be unreachable!");
    EXPECT_EQ(g_routeInfo.ipSetMode, ROUTE_MODE_WHITELIST);
    EXPECT_EQ(g_routeInfo.strWhiteList, "192.0.2.0/24");
    dlg.DestroyWindow();
}

// Each row sets the route record that the attempt carries, connects, and then stops. `add` expects
// one "Add Route" on success and `remove` expects one "Remove Route" on Stop. Per the rows, a
// whitelist needs a white list to add anything, and mode 2 adds for either list but removes only
// when a black list is present. A blacklist adds only for a black list, and since the add fails,
// that tunnel is hung up at once. ROUTE_MODE_NONE does nothing with either list.
TEST_F(ConnectionState, RoutesAddedOnSuccessAndRemovedOnStopByMode) {
    // No helper answers here: every AddRoute fails. A tunnel meant to carry everything (mode -1)
    // is then hung up at once rather than left up without its routes; the others stay up (the
    // monitor's route check takes them down later).
    const struct {
        int mode;
        const char* white;
        const char* black;
        bool add;
        bool remove;
        bool hangsUp;
    } rows[] = {
        {ROUTE_MODE_WHITELIST, "198.51.100.0/24", "203.0.113.0/24", true, false, false},
        {ROUTE_MODE_WHITELIST, "", "203.0.113.0/24", false, false, false},
        {ROUTE_MODE_BOTH, "198.51.100.0/24", "", true, false, false},
        {ROUTE_MODE_BOTH, "", "203.0.113.0/24", true, true, false},
        {ROUTE_MODE_BOTH, "", "", false, false, false},
        {ROUTE_MODE_BLACKLIST, "198.51.100.0/24", "", false, false, false},
        {ROUTE_MODE_BLACKLIST, "", "203.0.113.0/24", true, true, true},
        {ROUTE_MODE_NONE, "198.51.100.0/24", "203.0.113.0/24", false, false, false},
    };
    for (const auto& row : rows) {
        // The record the attempt starts with comes back with its success.
        g_routeInfo.ipSetMode = row.mode;
        g_routeInfo.strWhiteList = QString::fromLatin1(row.white);
        g_routeInfo.strBlackList = QString::fromLatin1(row.black);
        TestMainDlg dlg;
        Open(dlg);
        Result(dlg, 0);
        const std::string what = std::to_string(row.mode) + " [" + row.white + "] [" + row.black + "]";
        EXPECT_EQ(CountLog("Add Route"), row.add ? 1 : 0) << what;
        if (row.hangsUp) {
            EXPECT_EQ(dlg.m_nConnState, CONN_DISCONNECTED) << what;
            EXPECT_EQ(dlg.m_statusStarts, 0) << what;
            EXPECT_EQ(CountLog("Remove Route"), 1) << what;
            EXPECT_EQ(LogMessages().last(), "The routes could not be added: disconnected") << what;
            EXPECT_EQ(dlg.m_btnMessage.text(), "The routes could not be added: disconnected") << what;
            dlg.DestroyWindow();
            QFile::remove(g_strLogFile);
            continue;
        }
        EXPECT_EQ(dlg.m_nConnState, CONN_CONNECTED) << what;
        dlg.m_btnConnect.click(); // Stop
        const QStringList log = LogMessages();
        EXPECT_EQ(log.count("Remove Route"), row.remove ? 1 : 0) << what;
        // Stop must have been logged, and "Disconnected" must be the last log line.
        const qsizetype stop = log.indexOf("Stop");
        ASSERT_GE(stop, 0) << what;
        EXPECT_EQ(log.last(), "Disconnected") << what;
        EXPECT_EQ(dlg.m_nConnState, CONN_DISCONNECTED) << what;
        dlg.DestroyWindow();
        QFile::remove(g_strLogFile);
    }
}

// Each kConnectingTickMs adds one dot up to three, then the text falls back to none and starts
// over, so five ticks end at "Connecting.". Once connected, the button stays "Stop" however many
// ticks pass.
TEST_F(ConnectionState, ConnectingDotsCycle) {
    TestMainDlg dlg;
    Open(dlg);
    const char* texts[] = {"Connecting.", "Connecting..", "Connecting...", "Connecting", "Connecting."};
    for (const char* text : texts) {
        m_clock.Advance(kConnectingTickMs);
        EXPECT_EQ(dlg.m_btnConnect.text(), text);
    }
    Result(dlg, 0);
    m_clock.Advance(kConnectingTickMs * 3);
    EXPECT_EQ(dlg.m_btnConnect.text(), "Stop");
    dlg.DestroyWindow();
}

// A worker that cannot start leaves the window disconnected, so the button works again.
TEST_F(ConnectionState, ConnectWorkerThatCannotStartLeavesTheButtonUsable) {
    TestMainDlg dlg;
    WorkerThread::FailNextStartsForTest(1);
    Open(dlg);
    EXPECT_EQ(dlg.m_btnMessage.text(), "Can not start thread");
    EXPECT_TRUE(dlg.m_btnMessage.isVisible());
    EXPECT_EQ(dlg.m_nConnState, CONN_DISCONNECTED);
    EXPECT_TRUE(dlg.m_btnConnect.isEnabled());
    dlg.m_btnConnect.click();
    EXPECT_EQ(dlg.m_nConnState, CONN_CONNECTING);
    EXPECT_EQ(dlg.m_connectStarts, 1);

    // The monitor that cannot start: connected, with the notice.
    WorkerThread::FailNextStartsForTest(1);
    Result(dlg, 0);
    EXPECT_EQ(dlg.m_nConnState, CONN_CONNECTED);
    EXPECT_EQ(dlg.m_btnMessage.text(), "Can not start thread");
    dlg.DestroyWindow();
}

// With mode 2 and a black list, the route is removed once on close. Closing also stops the
// monitor, leaves the window disconnected, clears both worker pointers and hides the window.
TEST_F(ConnectionState, CloseTakesTheTunnelDownAndEnds) {
    g_routeInfo.ipSetMode = ROUTE_MODE_BOTH;
    g_routeInfo.strBlackList = "203.0.113.0/24";
    TestMainDlg dlg;
    Open(dlg);
    Result(dlg, 0);
    g_bMonitorRun = true;
    dlg.close(); // WM_CLOSE
    EXPECT_FALSE(g_bMonitorRun);
    EXPECT_EQ(dlg.m_nConnState, CONN_DISCONNECTED);
    EXPECT_EQ(CountLog("Remove Route"), 1);
    EXPECT_EQ(dlg.m_pConnectThread, nullptr);
    EXPECT_EQ(dlg.m_pStatusThread, nullptr);
    EXPECT_FALSE(dlg.isVisible());
    dlg.DestroyWindow();
}

// The first sample only primes the rates. In the second sample the first field rose by 1,000,000
// over 2000 ms and reads 500.0 Kbps, while the second field, counter / 2 = 1,000,000, equals its
// previous value and reads 0.0. After a hundred equal rises the same step reads 4.0 Mbps, so one
// rise does not show at full value at once.
TEST_F(ConnectionState, SamplesBecomeRates) {
    TestMainDlg dlg;
    Open(dlg);
    Result(dlg, 0);
    std::int64_t counter = 1'000'000;
    Sample(dlg, QString("%1,%1").arg(counter));
    EXPECT_EQ(Text(dlg, IDC_RECV_RATE), "0"); // the first sample only primes
    EXPECT_EQ(Text(dlg, IDC_RECV_UNIT), "Kbps");
    counter += 1'000'000;
    m_clock.Advance(2000);
    Sample(dlg, QString("%1,%2").arg(counter).arg(counter / 2));
    EXPECT_EQ(Text(dlg, IDC_SEND_RATE), "500.0");
    EXPECT_EQ(Text(dlg, IDC_SEND_UNIT), "Kbps");
    EXPECT_EQ(Text(dlg, IDC_RECV_RATE), "0.0"); // nothing received meanwhile
    for (int i = 0; i < 100; ++i) {
        counter += 1'000'000;
        m_clock.Advance(2000);
        Sample(dlg, QString("%1,%1").arg(counter));
    }
    EXPECT_EQ(Text(dlg, IDC_SEND_RATE), "4.0");
    EXPECT_EQ(Text(dlg, IDC_SEND_UNIT), "Mbps");

    // Texts that are not samples change nothing.
    for (const char* bad : {"12345", "abc,def", "", "1,2,3"})
        Sample(dlg, bad);
    // A link-status message with a zero value is not a sample either and leaves the labels as they
    // were.
    SendMessage(dlg.GetSafeHwnd(), WM_LINK_STATUS, 0, 0);
    EXPECT_EQ(Text(dlg, IDC_SEND_RATE), "4.0");

    // A counter that goes backwards resets both labels.
    m_clock.Advance(2000);
    // The values 5,5 are below the earlier counters. A counter that goes backwards resets both
    // labels to 0 Kbps instead of giving a negative rate.
    Sample(dlg, "5,5");
    EXPECT_EQ(Text(dlg, IDC_SEND_RATE), "0");
    EXPECT_EQ(Text(dlg, IDC_SEND_UNIT), "Kbps");
    dlg.DestroyWindow();
}

} // namespace
