// The client's route service call: against the real helper in a network namespace of the
// test's own, and with no helper, a stale socket, a helper that never answers and one that hangs
// up. What the user sees is the log record, so the tests read the log.
#include "tunnel/RouteService.h"

#include "RoutedTestSupport.h"
#include "core/Log.h"
#include "platform/Seams.h"
#include "platform/time/ManualClock.h"
#include "support/LogMessages.h"
#include "support/TestEnv.h"

#include <QFile>
#include <gtest/gtest.h>

#include <sys/socket.h>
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
    ManualClock clock;
    const ScopedSeams seams([&](Seams& s) { s.clock = &clock; });
    const std::int64_t start = clock.NowMs();
    // Another thread plays the passing time once the call waits on the clock.
    std::thread time([&] {
        while (clock.Waiters() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        clock.Advance(kRouteServiceWaitMs - 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        clock.Advance(1);
    });
    const HRESULT hr = CallRouteService(AddRoute, "", "192.0.2.0/24", kEntry, 1);
    time.join();
    EXPECT_EQ(hr, static_cast<HRESULT>(0x800705B4u));
    EXPECT_EQ(clock.NowMs() - start, kRouteServiceWaitMs);
    EXPECT_EQ(NewMessages(),
              QStringList{
                  "Failed to call AddRoute (0x800705b4): The operation did not finish in the time allowed."});
    close(hung);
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
