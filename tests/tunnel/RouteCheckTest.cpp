// The connection monitor keeps the routes in place: with the real route helper in a network
// namespace of the test's own, a scripted dial-up that stays connected and the manual clock, a
// route deleted behind the client's back is put back, and one that cannot be put back ends the
// connection as a lost link.
#include "RoutedTestSupport.h"
#include "TunnelTestSupport.h"

#include "platform/Seams.h"
#include "platform/time/ManualClock.h"
#include "platform/time/WorkerThread.h"
#include "tunnel/RouteRecord.h"
#include "tunnel/RouteService.h"
#include "tunnel/StatusThread.h"
#include "tunnel/VpnEntry.h"

#include <QCoreApplication>

#include <atomic>
#include <thread>

using namespace tunneltest;

namespace {

class RouteCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!routedtest::EnterNamespace(&why))
            GTEST_SKIP() << why;
        ASSERT_TRUE(m_helper.Start()) << m_helper.Log();
        qputenv("QUORVANE_ROUTED_SOCKET", QByteArray::fromStdString(m_helper.SocketPath()));
        InitLog();
        m_logged = LogMessages().size();
        g_routeInfo = ROUTE_INFO{};
        g_routeInfo.ipSetMode = ROUTE_MODE_BOTH;
        g_routeInfo.strBlackList = QStringLiteral("198.18.0.0/15");
        g_routeInfo.strWhiteList = QStringLiteral("192.0.2.0/24");
        m_dial = std::make_shared<FakeDialUp>();
        m_dial->live = 7;
        g_hDialConn = 7;
        m_dial->rows = {{"Quorvane_L2TP", 10, 20}};
        m_seams = std::make_unique<ScopedSeams>([this](Seams& s) {
            s.clock = &m_clock;
            s.dialUp = m_dial;
        });
        // What the window does when the tunnel is up.
        ASSERT_EQ(CallRouteService(AddRoute, g_routeInfo.strBlackList, g_routeInfo.strWhiteList,
                                   g_routeInfo.strEntryName, g_routeInfo.ipSetMode),
                  0);
    }
    void TearDown() override {
        g_bMonitorRun = false;
        m_stop = true;
        if (m_time.joinable())
            m_time.join();
        if (m_worker)
            RunUntil([&] { return m_worker->IsFinished(); });
        m_seams.reset();
        g_hDialConn = 0;
    }

    // Starts the monitor and a thread that plays the passing time whenever the monitor sleeps
    // (never while it waits for the helper's answer, which has a bound of its own).
    void StartMonitor() {
        auto info = std::make_shared<STATUS_INFO>();
        info->hWnd = m_window.GetSafeHwnd();
        info->routes = g_routeInfo;
        m_worker = WorkerThread::Start([info] { StatusThreadProc(info); });
        m_time = std::thread([this] {
            while (!m_stop) {
                if (m_clock.Sleepers() == 1)
                    m_clock.Advance(MONITOR_STEP_MS);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    std::vector<Received> LinkLost() {
        QCoreApplication::processEvents();
        std::vector<Received> lost;
        for (const Received& r : m_window.Of(WM_LINK_STATUS))
            if (r.code != 0)
                lost.push_back(r);
        return lost;
    }
    QStringList NewMessages() const { return LogMessages().mid(m_logged); }

    routedtest::Helper m_helper;
    ManualClock m_clock;
    TunnelWindow m_window;
    std::shared_ptr<FakeDialUp> m_dial;
    std::unique_ptr<ScopedSeams> m_seams;
    std::shared_ptr<WorkerThread> m_worker;
    std::thread m_time;
    std::atomic<bool> m_stop{false};
    qsizetype m_logged = 0;
};

const std::vector<std::string> kRoutes{"192.0.2.0/24 dev Quorvane_L2TP metric 10",
                                       "198.18.0.0/15 dev v0 via 10.99.0.1 metric 5"};

TEST_F(RouteCheckTest, ADeletedRouteIsPutBackAndOneThatCannotBeEndsTheLink) {
    ASSERT_EQ(routedtest::OwnRoutes(), kRoutes);
    StartMonitor();
    ASSERT_TRUE(RunUntil([&] { return m_helper.Log().find("CheckRoute -> 0x00000000") != std::string::npos; }))
        << m_helper.Log();

    // Someone deletes a route: the next check finds it missing and the monitor asks for it again.
    ASSERT_EQ(routedtest::Run("ip route del 198.18.0.0/15"), 0);
    ASSERT_TRUE(RunUntil([&] { return NewMessages().contains("Routes missing: Add Route"); }));
    ASSERT_TRUE(RunUntil([&] { return routedtest::OwnRoutes() == kRoutes; })) << m_helper.Log();
    EXPECT_TRUE(LinkLost().empty());
    EXPECT_FALSE(m_worker->IsFinished());

    // Now a route of someone else takes its place: it cannot be put back, and the link counts as
    // lost, once, with the reason in the log.
    ASSERT_EQ(routedtest::Run("ip route del 192.0.2.0/24 dev Quorvane_L2TP && "
                              "ip route add 192.0.2.0/24 dev v0 metric 10"),
              0);
    ASSERT_TRUE(RunUntil([&] { return m_worker->IsFinished(); }));
    const auto lost = LinkLost();
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0].code, LINK_LOST);
    EXPECT_TRUE(NewMessages().contains("Routes could not be put back")) << NewMessages().join('\n').toStdString();
    EXPECT_TRUE(NewMessages().contains(
        "Failed to call AddRoute (0x800700b7): The item already exists."))
        << NewMessages().join('\n').toStdString();
}

TEST_F(RouteCheckTest, NoHelperToAskEndsTheLink) {
    StartMonitor();
    ASSERT_TRUE(RunUntil([&] { return m_helper.Log().find("CheckRoute -> 0x00000000") != std::string::npos; }));
    m_helper.Kill(); // the routes stay, but nobody can tell whether they do
    ASSERT_TRUE(RunUntil([&] { return m_worker->IsFinished(); }));
    EXPECT_EQ(LinkLost().size(), 1u);
    EXPECT_TRUE(NewMessages().contains("Routes could not be put back"));
}

} // namespace
