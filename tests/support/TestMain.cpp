// The main of every test program: isolates the process in a fresh temporary home, then runs
// GoogleTest inside a QApplication on the offscreen platform so window tests can render.

#include "support/TestEnv.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace testenv {
extern QString g_home;
}

namespace {

// Ends the program with a message when one test runs past the limit: a wait, loop or modal run
// that never ends then names its test instead of reaching CTest's time-out
// silently. It runs on a thread of its own, so it also catches loops that process no events.
class TestWatchdog : public ::testing::EmptyTestEventListener {
public:
    TestWatchdog() : m_thread([this] { Watch(); }) {}
    ~TestWatchdog() override {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }

    void OnTestStart(const ::testing::TestInfo& info) override {
        std::lock_guard lock(m_mutex);
        m_test = std::string(info.test_suite_name()) + "." + info.name();
        m_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(testenv::kTestLimitSeconds);
        m_running = true;
        m_cv.notify_all();
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        std::lock_guard lock(m_mutex);
        m_running = false;
        m_cv.notify_all();
    }

private:
    void Watch() {
        std::unique_lock lock(m_mutex);
        while (!m_quit) {
            if (!m_running) {
                m_cv.wait(lock);
                continue;
            }
            const auto deadline = m_deadline;
            if (m_cv.wait_until(lock, deadline,
                                [&] { return m_quit || !m_running || m_deadline != deadline; }))
                continue;
            std::fprintf(stderr,
                         "\n[test bench] %s has run for %d s: a wait, loop or modal run that never ends. "
                         "Ending the program.\n",
                         m_test.c_str(), testenv::kTestLimitSeconds);
            std::fflush(stderr);
            ::_exit(3);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::string m_test;
    std::chrono::steady_clock::time_point m_deadline;
    bool m_running = false;
    bool m_quit = false;
    std::thread m_thread;
};

// Fails a modal run (a dialog or message box in its own loop) that stays open past the limit and
// ends it, so a test whose script never closes its dialog fails with a message naming the dialog.
void WatchModalRuns(QApplication& app) {
    auto* timer = new QTimer(&app);
    auto watched = std::make_shared<QPointer<QWidget>>();
    auto since = std::make_shared<std::chrono::steady_clock::time_point>();
    QObject::connect(timer, &QTimer::timeout, [=] {
        QWidget* modal = QApplication::activeModalWidget();
        const auto now = std::chrono::steady_clock::now();
        if (modal != watched->data()) {
            *watched = modal;
            *since = now;
            return;
        }
        if (!modal || now - *since < std::chrono::seconds(testenv::kModalLimitSeconds))
            return;
        ADD_FAILURE() << "a modal run of " << modal->metaObject()->className() << " \""
                      << modal->windowTitle().toStdString() << "\" stayed open for "
                      << testenv::kModalLimitSeconds << " s; the test bench ends it";
        *since = now;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->done(-1);
        else
            modal->close();
    });
    timer->start(250);
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);

    QTemporaryDir home(QDir::tempPath() + "/quorvane-test-XXXXXX");
    home.setAutoRemove(true);
    testenv::g_home = home.path();
    for (const char* sub : {"config", "state", "runtime"})
        QDir().mkpath(home.path() + "/" + sub);
    QFile::setPermissions(home.path() + "/runtime",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setenv("HOME", qPrintable(home.path()), 1);
    setenv("XDG_CONFIG_HOME", qPrintable(home.path() + "/config"), 1);
    setenv("XDG_STATE_HOME", qPrintable(home.path() + "/state"), 1);
    setenv("XDG_RUNTIME_DIR", qPrintable(home.path() + "/runtime"), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // No test may reach the desktop keyring of the machine running it: a session bus that is not
    // there means no keyring, unless a test starts a private bus with one and points here itself.
    setenv("DBUS_SESSION_BUS_ADDRESS", qPrintable("unix:path=" + home.path() + "/runtime/no-session-bus"), 1);
    // Proxies of the machine running the tests must not capture loopback servers.
    unsetenv("http_proxy");
    unsetenv("https_proxy");
    unsetenv("HTTP_PROXY");
    unsetenv("HTTPS_PROXY");
    unsetenv("all_proxy");
    unsetenv("ALL_PROXY");

    QApplication app(argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new TestWatchdog);
    WatchModalRuns(app);
    return RUN_ALL_TESTS();
}
