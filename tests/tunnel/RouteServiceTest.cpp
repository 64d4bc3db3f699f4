// The client's route service call: against the real helper in a network namespace of the
// test's own, and with no helper, a stale socket, a helper that never answers and one that hangs
// up. What the user sees is the log record, so the tests read the log.
#include "tunnel/RouteService.h"

#include "RoutedTestSupport.h"
#include "core/Log.h"
#include "platform/Seams.h"
#include "platform/time/ManualClock.h"
#include "platform/time/WorkerThread.h"
#include "support/LogMessages.h"
#include "support/TestEnv.h"

#include <QFile>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <linux/capability.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

// A socket at path that is bound and, when listening, accepts nothing and answers nothing.
int BindSocket(const QString& path, bool listening) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.toUtf8().constData());
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (listening && listen(fd, 4) != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

const QString kEntry = QStringLiteral("Quorvane_L2TP");

// The manual clock, counting how often it is read: a waiting call reads it on each look, so a
// test can tell that the call has seen a time and gone on waiting.
class ReadCountingClock : public ManualClock {
public:
    std::int64_t NowMs() override {
        ++reads;
        return ManualClock::NowMs();
    }
    std::atomic<int> reads{0};
};

class RouteServiceCall : public ::testing::Test {
protected:
    void SetUp() override {
        InitLog();
        m_logged = LogMessages().size();
    }
    // The records written since the test began (the log is the process's).
    QStringList NewMessages() const { return LogMessages().mid(m_logged); }
    qsizetype m_logged = 0;
    void UseSocket(const QString& path) { qputenv("QUORVANE_ROUTED_SOCKET", path.toUtf8()); }
};

} // namespace

TEST_F(RouteServiceCall, AddsAndRemovesThroughTheHelper) {
    std::string why;
    if (!routedtest::EnterNamespace(&why))
        GTEST_SKIP() << why;
    routedtest::Helper helper;
    ASSERT_TRUE(helper.Start()) << helper.Log();
    UseSocket(QString::fromStdString(helper.SocketPath()));

    EXPECT_EQ(CallRouteService(AddRoute, "198.18.0.0/15", "192.0.2.0/24, 198.51.100.7/32, 203.0.113.9/32",
                               kEntry, 0),
              0);
    EXPECT_EQ(routedtest::OwnRoutes(),
              (std::vector<std::string>{
                  "192.0.2.0/24 dev Quorvane_L2TP metric 10", "198.18.0.0/15 dev v0 via 10.99.0.1 metric 5",
                  "198.51.100.7 dev Quorvane_L2TP metric 10", "203.0.113.9 dev Quorvane_L2TP metric 10"}));
    EXPECT_EQ(CallRouteService(RemoveRoute, "198.18.0.0/15", QString(), QString(), 0), 0);
    EXPECT_EQ(routedtest::OwnRoutes().size(), 3u);
    // A list the helper refuses: its code and text, and nothing changed.
    EXPECT_EQ(CallRouteService(AddRoute, "198.18.0.0/15,10.0.0.0/33", "", kEntry, -1),
              static_cast<HRESULT>(0x80070057u));
    EXPECT_EQ(routedtest::OwnRoutes().size(), 3u);
    EXPECT_EQ(CallRouteService(AddRoute, "", "192.0.2.0/24", "nosuch0", 1),
              static_cast<HRESULT>(0x80070490u));

    EXPECT_EQ(NewMessages(),
              (QStringList{"Route added successfully", "Route deleted successfully",
                           "Failed to call AddRoute (0x80070057): One or more arguments are not valid.",
                           "Failed to call AddRoute (0x80070490): The requested element was not found."}));
    // The helper saw this process as the peer.
    EXPECT_NE(helper.Log().find("pid " + std::to_string(getpid())), std::string::npos);
}

TEST_F(RouteServiceCall, NoHelperIsAFailureToCreateTheInstance) {
    const QString folder = testenv::MakeDir("sockets");
    const int stale = BindSocket(folder + "/stale.sock", false); // left by a helper that is gone
    ASSERT_GE(stale, 0);
    struct Case {
        QString path;
        HRESULT code;
        QString message;
    } cases[] = {
        {folder + "/missing.sock", static_cast<HRESULT>(0x80040154u),
         "Failed to call CoCreateInstance (0x80040154): The requested component is not registered on this "
         "computer."},
        {folder + "/stale.sock", static_cast<HRESULT>(0x80080005u),
         "Failed to call CoCreateInstance (0x80080005): The program that serves the component could not be "
         "started."},
        {"relative/routed.sock", static_cast<HRESULT>(0x800401F3u),
         "Failed to call CLSIDFromString (0x800401f3): The component's class identifier is not valid."},
        {"/" + QString(200, u'x'), static_cast<HRESULT>(0x800401F3u),
         "Failed to call CLSIDFromString (0x800401f3): The component's class identifier is not valid."},
    };
    QStringList expected;
    for (const Case& c : cases) {
        UseSocket(c.path);
        EXPECT_EQ(CallRouteService(RemoveRoute, "198.18.0.0/15", QString(), QString(), 0), c.code)
            << c.path.toStdString();
        expected << c.message;
    }
    EXPECT_EQ(NewMessages(), expected);
    close(stale);
}

TEST_F(RouteServiceCall, AHungHelperKeepsTheWindowOnlyForTheBound) {
    const QString path = testenv::MakeDir("sockets") + "/hung.sock";
    const int hung = BindSocket(path, true); // accepts in the kernel's backlog, never answers
    ASSERT_GE(hung, 0);
    UseSocket(path);
    ReadCountingClock clock;
    const ScopedSeams seams([&](Seams& s) { s.clock = &clock; });
    auto call = std::async(std::launch::async,
                           [] { return CallRouteService(AddRoute, "", "192.0.2.0/24", kEntry, 1); });
    const auto returned = [&] { return call.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };

    EXPECT_TRUE(SpinUntil([&] { return clock.Waiters() > 0; })) << "the call waits on the platform clock";
    clock.Advance(kRouteServiceWaitMs - 1);
    // Two further looks at the clock: the call saw one tick before the bound and waited on.
    const int seen = clock.reads;
    EXPECT_TRUE(SpinUntil([&] { return clock.reads >= seen + 2 || returned(); }));
    EXPECT_FALSE(returned()) << "the call gave up before its bound";
    clock.Advance(1);
    EXPECT_TRUE(SpinUntil(returned)) << "the call still waits at its bound";
    clock.Advance(kRouteServiceWaitMs); // whatever went wrong above, the call ends
    EXPECT_EQ(call.get(), static_cast<HRESULT>(0x800705B4u));
    EXPECT_EQ(NewMessages(),
              QStringList{
                  "Failed to call AddRoute (0x800705b4): The operation did not finish in the time allowed."});
    close(hung);
}

// A user outside the helper's group is refused by the socket itself; a call whose exchange
// thread cannot start fails before anything is sent.
TEST_F(RouteServiceCall, RefusedSocketAndNoThreadGiveTheirCodes) {
    const QString folder = testenv::MakeDir("sockets");
    const QString closed = folder + "/closed.sock";
    const int refusing = BindSocket(closed, false); // were it reachable, the code would be 0x80080005
    ASSERT_GE(refusing, 0);
    ASSERT_EQ(chmod(closed.toUtf8().constData(), 0), 0);
    UseSocket(closed);
    HRESULT refused = 0;
    std::thread([&] {
        // Capabilities belong to the thread: this one loses the right to ignore file modes, as
        // a user outside the group never had it.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        ::syscall(SYS_capget, &header, data);
        data[0].effective &= ~(1u << CAP_DAC_OVERRIDE | 1u << CAP_DAC_READ_SEARCH);
        ::syscall(SYS_capset, &header, data);
        refused = CallRouteService(RemoveRoute, "198.18.0.0/15", QString(), QString(), 0);
    }).join();
    EXPECT_EQ(refused, static_cast<HRESULT>(0x80070005u));

    const QString listening = folder + "/listening.sock";
    const int server = BindSocket(listening, true);
    ASSERT_GE(server, 0);
    UseSocket(listening);
    WorkerThread::FailNextStartsForTest(1);
    EXPECT_EQ(CallRouteService(AddRoute, "", "192.0.2.0/24", kEntry, 1), static_cast<HRESULT>(0x8007000Eu));

    EXPECT_EQ(
        NewMessages(),
        (QStringList{
            "Failed to call CoCreateInstance (0x80070005): Permission to carry out the operation was "
            "refused.",
            "Failed to call AddRoute (0x8007000e): There is not enough memory to complete the operation."}));
    close(refusing);
    close(server);
}

TEST_F(RouteServiceCall, AHelperThatHangsUpOrAnswersGarbage) {
    const QString path = testenv::MakeDir("sockets") + "/rude.sock";
    const int server = BindSocket(path, true);
    ASSERT_GE(server, 0);
    UseSocket(path);
    struct Case {
        std::string answer;
        HRESULT code;
        QString message;
    } cases[] = {
        {"", static_cast<HRESULT>(0x80010108u),
         "Failed to call RemoveRoute (0x80010108): The connection to the server program was lost."},
        {"HTTP/1.1 400 Bad Request\r\n\r\n", static_cast<HRESULT>(0x80010105u),
         "Failed to call RemoveRoute (0x80010105): The server program failed while handling the call."},
        {"17:10:0x8000000g,0:,,", static_cast<HRESULT>(0x80010105u),
         "Failed to call RemoveRoute (0x80010105): The server program failed while handling the call."},
        {"17:10:0x00000000,0:,,", 0, "Route deleted successfully"},
        {"17:10:0x8004020a,0:,,", static_cast<HRESULT>(0x8004020Au),
         "Failed to call RemoveRoute (0x8004020a): IDispatch error #10"},
    };
    QStringList expected;
    for (const Case& c : cases) {
        std::thread peer([&] {
            const int fd = accept(server, nullptr, nullptr);
            char buffer[256];
            (void)!recv(fd, buffer, sizeof buffer, 0);
            (void)!send(fd, c.answer.data(), c.answer.size(), MSG_NOSIGNAL);
            close(fd);
        });
        EXPECT_EQ(CallRouteService(RemoveRoute, "198.18.0.0/15", QString(), QString(), 0), c.code)
            << c.answer;
        peer.join();
        expected << c.message;
    }
    EXPECT_EQ(NewMessages(), expected);
    close(server);
}
