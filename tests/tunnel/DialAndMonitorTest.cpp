// The entry and the dial over a scripted backend (what is written, what is reported, the dial
// timer on the clock), and the monitor's samples, link-lost reports and silent end.
#include "TunnelTestSupport.h"

#include "platform/Seams.h"
#include "platform/time/ManualClock.h"
#include "platform/time/WorkerThread.h"
#include "tunnel/RouteRecord.h"
#include "tunnel/StatusThread.h"
#include "tunnel/VpnEntry.h"

#include <QCoreApplication>

using namespace tunneltest;

namespace {

// Fixture for the dial. It resets the process-wide tunnel globals before each test and installs a
// manual clock and a scripted dial-up backend as the seams, so each test controls time and every
// backend result.
class DialTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitLog();
        // These globals outlive a test; clearing the route record, the dial handle and both flags
        // keeps one test's leftovers from steering the next.
        g_routeInfo = ROUTE_INFO{};
        g_hDialConn = 0;
        g_bDialTimedOut = false;
        g_bMonitorRun = false;
        m_dial = std::make_shared<FakeDialUp>();
        // While this object lives, the seams point at the fixture's clock and fake; TearDown drops
        // it first, so nothing keeps using them once the fixture goes.
        m_seams = std::make_unique<ScopedSeams>([this](Seams& s) {
            s.clock = &m_clock;
            s.dialUp = m_dial;
        });
    }
    void TearDown() override { m_seams.reset(); }

    // Runs a create-then-dial on a worker thread. The attempt is shared by the window and the
    // worker, so the window's timer and the dial see the same record, and its hWnd is where
    // results are posted.
    std::shared_ptr<WorkerThread> StartDial() {
        auto attempt = std::make_shared<CONNECT_INFO>();
        attempt->hWnd = m_window.GetSafeHwnd();
        m_window.attempt = attempt;
        return WorkerThread::Start([attempt] {
            CreateVpnEntry(*attempt, "Quorvane_L2TP", "192.0.2.1", "user", "secret", "key");
            DialVpnEntry(*attempt, "Quorvane_L2TP", "user", "secret");
        });
    }
    // Results arrive as posted messages; a few rounds of the event loop deliver them before the
    // window's WM_CONNECT_RESULT codes are read.
    std::vector<WPARAM> Results() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        std::vector<WPARAM> out;
        for (const auto& r : m_window.Of(WM_CONNECT_RESULT))
            out.push_back(r.code);
        return out;
    }

    ManualClock m_clock;
    TunnelWindow m_window;
    std::shared_ptr<FakeDialUp> m_dial;
    std::unique_ptr<ScopedSeams> m_seams;
};

TEST_F(DialTest, WhitelistOfTheHostRoutesAloneMakesAFullTunnelAnythingElseASplitOne) {
    struct Row {
        QString white;
        bool full;
    };
    // Only the exact host-route text counts as full. A trailing space, a missing first character,
    // extra routes in front or an empty list each give a split tunnel.
    const Row rows[] = {
        {ServiceHostRoutes(), true},
        {ServiceHostRoutes() + " ", false},
        {ServiceHostRoutes().mid(1), false},
        {"192.0.2.0/24" + ServiceHostRoutes(), false},
        {QString(), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.white.toStdString());
        ROUTE_INFO route;
        route.strWhiteList = row.white;
        const DialUpEntry e = BuildVpnEntry("Quorvane_L2TP", "192.0.2.1", route);
        // The three flags move together: a full tunnel takes the remote default gateway and
        // carries everything, while a split one disables class-based static routes instead.
        EXPECT_EQ(e.remoteDefaultGateway, row.full);
        EXPECT_EQ(e.disableClassBasedStaticRoute, !row.full);
        EXPECT_EQ(e.carriesAllTraffic, row.full);
        // The rest never changes.
        EXPECT_EQ(e.name, "Quorvane_L2TP");
        EXPECT_EQ(e.phoneNumber, "192.0.2.1");
        EXPECT_EQ(e.encryption, DialUpEncryption::Optional);
        EXPECT_TRUE(e.requireEncryptedPassword);
        EXPECT_TRUE(e.usePreSharedKey);
        EXPECT_TRUE(e.explicitIpv4Metric);
        EXPECT_EQ(e.ipv4InterfaceMetric, 1);
        EXPECT_EQ(e.networkOutageSeconds, 60);
    }
    // Mode -1: a split tunnel whose routes take everything; its DNS comes first as well.
    // The attempt's own record decides, not the window's record of the attempt before.
    g_routeInfo.ipSetMode = ROUTE_MODE_WHITELIST;
    ROUTE_INFO blacklistOnly;
    blacklistOnly.ipSetMode = ROUTE_MODE_BLACKLIST;
    // The global record says whitelist, but the entry is built from blacklistOnly, so the argument
    // wins: there is no remote default gateway, yet all traffic is carried.
    const DialUpEntry all = BuildVpnEntry("Quorvane_L2TP", "192.0.2.1", blacklistOnly);
    EXPECT_FALSE(all.remoteDefaultGateway);
    EXPECT_TRUE(all.carriesAllTraffic);
}

TEST_F(DialTest, DialOutcomesAndTheirLogLines) {
    struct Row {
        DWORD setEntry, setKey, dial;
        std::vector<const char*> lines;
    };
    // Each row scripts the backend's three results (writing the entry, writing the key, dialling)
    // and lists the expected log lines; an empty list means the run logs nothing.
    const Row rows[] = {
        {0, 0, 0, {}},
        {0, 0, DIALUP_ERROR_AUTHENTICATION_FAILURE, {"RasDial failed with error code 691"}},
        {87,
         0,
         DIALUP_ERROR_CANNOT_FIND_ENTRY,
         {"RasSetEntry failed with error code 87", "RasDial failed with error code 623"}},
        {0, 1234, 0, {"RasSetCredentials failed with error code 1234"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.dial);
        // Removing the log file first lets LogMessages see only this row's lines.
        QFile::remove(g_strLogFile);
        m_window.received.clear();
        m_dial->setEntryResult = row.setEntry;
        m_dial->setKeyResult = row.setKey;
        m_dial->dialResult = row.dial;
        auto worker = StartDial();
        ASSERT_TRUE(RunUntil([&] { return worker->IsFinished(); }));
        // Exactly one result is posted, and it is the dial's own code. In the third row the entry
        // write fails with 87, but the dial still runs and reports 623.
        EXPECT_EQ(Results(), std::vector<WPARAM>{row.dial}) << "a write failure still leads to a dial";
        const QStringList log = LogMessages();
        // The count must match too, so no extra line slips in beside the expected ones.
        EXPECT_EQ(log.size(), static_cast<qsizetype>(row.lines.size())) << log.join('\n').toStdString();
        for (const char* line : row.lines)
            EXPECT_TRUE(log.contains(line)) << line;
    }
    // The last key the fake recorded pairs the entry name with the key CreateVpnEntry was given.
    EXPECT_EQ(m_dial->keys.back(), std::make_pair(QStringLiteral("Quorvane_L2TP"), QStringLiteral("key")));
}

TEST_F(DialTest, PendingDialEndedByTheDialTimerReports800WithoutALogLine) {
    // With no scripted result, the fake dial stays pending until it is hung up.
    m_dial->dialResult.reset();
    auto worker = StartDial();
    // The fake sets live once the dial holds a connection. It is read under the fake's mutex
    // because the worker writes it.
    ASSERT_TRUE(RunUntil([&] {
        std::lock_guard lock(m_dial->mutex);
        return m_dial->live != 0;
    }));
    // The timer is armed around the dial: nothing happens a moment before its time.
    m_clock.Advance(DIAL_TIMEOUT_MS - 1);
    EXPECT_EQ(m_window.timerFired, 0);
    EXPECT_FALSE(worker->IsFinished());
    // This final millisecond reaches DIAL_TIMEOUT_MS exactly and fires the window's timer once.
    m_clock.Advance(1);
    EXPECT_EQ(m_window.timerFired, 1);
    ASSERT_TRUE(RunUntil([&] { return worker->IsFinished(); }));
    EXPECT_EQ(Results(), std::vector<WPARAM>{CONNECT_DIAL_TIMED_OUT});
    // After the timeout the global handle is cleared and the pending connection is hung up exactly
    // once. Unlike a failed dial, nothing is logged.
    EXPECT_EQ(g_hDialConn.load(), 0u);
    EXPECT_EQ(m_dial->hungUp.size(), 1u);
    EXPECT_TRUE(LogMessages().isEmpty()) << LogMessages().join('\n').toStdString();
}

TEST_F(DialTest, DialTimerIsKilledWhenTheDialEnds) {
    auto worker = StartDial();
    ASSERT_TRUE(RunUntil([&] { return worker->IsFinished(); }));
    EXPECT_EQ(Results(), std::vector<WPARAM>{0});
    // Twice the timeout passes without a firing, so the timer did not outlive the finished dial.
    m_clock.Advance(DIAL_TIMEOUT_MS * 2);
    EXPECT_EQ(m_window.timerFired, 0);
}

// Monitor fixture. It starts from a live connection with handle 7 and a table of three interface
// rows; only the row named after the entry belongs to the tunnel.
class MonitorTest : public DialTest {
protected:
    void SetUp() override {
        DialTest::SetUp();
        m_dial->live = 7;
        g_hDialConn = 7;
        // Both tunnel counters exceed 2^32, so any 32-bit truncation would show in the sample
        // text.
        m_dial->rows = {{"lo", 100, 100}, {"Quorvane_L2TP", 5000000000ull, 3000000000ull}, {"eth0", 1, 2}};
    }
    std::shared_ptr<WorkerThread> StartMonitor() {
        auto info = std::make_shared<STATUS_INFO>();
        info->hWnd = m_window.GetSafeHwnd();
        // The monitor gets its own copy of the route record as it stands at start.
        info->routes = g_routeInfo;
        // The lambda captures only info, so the return value goes to a static atomic. Its start
        // value, 99, shows when no run has stored one.
        return WorkerThread::Start([info] { m_result = StatusThreadProc(info); });
    }
    std::vector<Received> Status() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        return m_window.Of(WM_LINK_STATUS);
    }
    static inline std::atomic<DWORD> m_result{99};
};

TEST_F(MonitorTest, SamplesCarryTheTunnelRowsCountersOutFirstAsTheKernelCountsThem) {
    // With auto-advance, each clock wait returns at once and moves the clock by the time asked
    // for.
    m_clock.SetAutoAdvance(true);
    const std::int64_t start = m_clock.NowMs();
    auto worker = StartMonitor();
    ASSERT_TRUE(RunUntil([&] { return !m_window.Of(WM_LINK_STATUS).empty(); }));
    const auto first = m_window.Of(WM_LINK_STATUS);
    EXPECT_GE(m_clock.NowMs() - start, MONITOR_STEPS * MONITOR_STEP_MS) << "the first sample comes after 2 s";
    EXPECT_EQ(first[0].code, 0u);
    // The text lists the row's third value before its second: 3000000000, then 5000000000.
    EXPECT_EQ(first[0].text, "3000000000,5000000000") << "64-bit counters, never wrapped at 2^31";

    // Counters past 2^32 come through as they are.
    {
        std::lock_guard lock(m_dial->mutex);
        // 1<<40 is 1099511627776 and (1<<33)+5 is 8589934597, so the awaited text puts 8589934597
        // first.
        m_dial->rows[1] = {"Quorvane_L2TP", 1ull << 40, (1ull << 33) + 5};
    }
    ASSERT_TRUE(RunUntil([&] {
        const auto all = m_window.Of(WM_LINK_STATUS);
        return all.back().text == "8589934597,1099511627776";
    }));
    // Clearing the flag lets the monitor leave its loop; the test expects it to return 0 for this
    // end.
    g_bMonitorRun = false;
    ASSERT_TRUE(RunUntil([&] { return worker->IsFinished(); }));
    EXPECT_EQ(m_result.load(), 0u);
    for (const auto& r : m_window.Of(WM_LINK_STATUS))
        EXPECT_EQ(r.code, 0u) << "only samples: one per period, from the tunnel's row alone";
}

TEST_F(MonitorTest, ClearingTheRunFlagEndsTheMonitorWithinOneStepAndSendsNothing) {
    auto worker = StartMonitor();
    // One waiter means the monitor is blocked on the clock inside its period. Waiting for that
    // again after each advance keeps the test in step with the worker.
    ASSERT_TRUE(RunUntil([&] { return m_clock.Waiters() == 1; }));
    m_clock.Advance(MONITOR_STEP_MS); // one step into the period
    ASSERT_TRUE(RunUntil([&] { return m_clock.Waiters() == 1; }));
    // The flag is cleared between steps, before the period ends, so the next step's wake ends the
    // monitor without a sample.
    g_bMonitorRun = false;
    m_clock.Advance(MONITOR_STEP_MS);
    ASSERT_TRUE(RunUntil([&] { return worker->IsFinished(); }));
    EXPECT_TRUE(Status().empty());
}

TEST_F(MonitorTest, LostLinkAndFailuresToLookAreReportedOnceWithTheirLogLines) {
    m_clock.SetAutoAdvance(true);
    struct Row {
        const char* name;
        std::function<void(FakeDialUp&)> arrange;
        LPARAM lParam;
        DWORD result;
        const char* line; // null: no log line
    };
    // Each row breaks one thing and states the expected lParam, return value and log line. Only a
    // table read that fails on the first call puts its error in lParam and makes the monitor
    // return 1; every other case returns 0.
    const Row rows[] = {
        {"no connection", [](FakeDialUp&) { g_hDialConn = 0; }, 0, 0, nullptr},
        {"hung up elsewhere", [](FakeDialUp& d) { d.live = 0; }, 0, 0, "Check status: disconnected"},
        {"peer ended it", [](FakeDialUp& d) { d.state = DialUpConnState::Disconnected; }, 0, 0,
         "Check status: disconnected"},
        {"status fails", [](FakeDialUp& d) { d.statusResult = 87; }, 0, 0,
         "Check status failed with error code 87"},
        {"table fails later",
         [](FakeDialUp& d) {
             // Reads fail with 13 from the second call on, so the first read succeeds.
             d.failRowsFromCall = 2;
             d.rowsResult = 13;
         },
         0, 0, "GetIfTable failed with error code:13"},
        {"table fails at once",
         [](FakeDialUp& d) {
             d.failRowsFromCall = 1;
             d.rowsResult = 12;
         },
         12, 1, "GetIfTable failed with error code 12"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(g_strLogFile);
        m_window.received.clear();
        {
            // Under the fake's mutex, the fake and the global handle are reset to a live link
            // before the row's arrange breaks one thing, so rows do not leak into each other.
            std::lock_guard lock(m_dial->mutex);
            m_dial->live = 7;
            m_dial->state = DialUpConnState::Connected;
            m_dial->statusResult = 0;
            m_dial->failRowsFromCall.reset();
            m_dial->rowsCalls = 0;
            g_hDialConn = 7;
            row.arrange(*m_dial);
        }
        auto worker = StartMonitor();
        ASSERT_TRUE(RunUntil([&] { return worker->IsFinished(); }));
        const auto status = Status();
        // Each case ends in exactly one LINK_LOST message and no sample.
        ASSERT_EQ(status.size(), 1u);
        EXPECT_EQ(status[0].code, LINK_LOST);
        EXPECT_EQ(status[0].lParam, row.lParam);
        EXPECT_EQ(m_result.load(), row.result);
        const QStringList log = LogMessages();
        if (row.line)
            EXPECT_EQ(log, QStringList{row.line});
        else
            EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();
    }
}

} // namespace
