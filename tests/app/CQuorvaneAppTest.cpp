// The start-up sequence with windows supplied by the test.
#include "app/CQuorvaneApp.h"

#include "core/Log.h"
#include "platform/Seams.h"
#include "platform/desktop/SingleInstance.h"
#include "platform/files/Profile.h"
#include "platform/time/ManualClock.h"
#include "platform/time/WorkerThread.h"
#include "platform/ui/Messages.h"
#include "platform/ui/PopupMenu.h"
#include "platform/ui/WindowStyles.h"
#include "res/AppMessages.h"
#include "res/Resources.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <future>
#include <memory>
#include <thread>

namespace {

// The first template holds list box 1040, the control the log lines go to; the second has only a
// static text, so a main window built from it has no list.
const DialogItem kItemsWithList[] = {{1040, ControlKind::ListBox, {10, 10, 100, 50}, WS_VSCROLL, nullptr}};
const DialogItem kItemsWithout[] = {{1041, ControlKind::Static, {10, 10, 100, 50}, 0, u"no list"}};
const DialogTemplate kWithList = {7101, {0, 0, 200, 100}, WS_POPUP, 0,
                                  u"",  u"MS Shell Dlg",  8,        kItemsWithList};
const DialogTemplate kWithout = {7102, {0, 0, 200, 100}, WS_POPUP, 0, u"", u"MS Shell Dlg", 8, kItemsWithout};
// Installed by the App fixture before each test, so windows 7101 and 7102 can be built.
const DialogTemplate* const kTemplates[] = {&kWithList, &kWithout};

// A window that runs a script when it opens and records the log lines that reach it.
class ScriptedWindow : public DialogWindow {
public:
    ScriptedWindow(UINT templateId, std::function<void(ScriptedWindow&)> script)
        : DialogWindow(templateId), m_script(std::move(script)) {}
    // Filled by OnLogLine, one entry for each WM_LOG_LINE that reaches the window.
    QStringList lines;
    int closeRequests = 0;
    // Runs in the destructor, so a test can copy the window's state after the app has destroyed
    // the window.
    std::function<void(ScriptedWindow&)> onEnd;
    ~ScriptedWindow() override {
        if (onEnd)
            onEnd(*this);
    }

protected:
    // Chains to the base table, so messages this class does not handle still reach DialogWindow;
    // the static table is built once for every instance.
    const MessageTable* GetMessageTable() const override {
        static const MessageTable table(DialogWindow::GetMessageTable(),
                                        {OnMessage(WM_LOG_LINE, &ScriptedWindow::OnLogLine),
                                         OnMessage(WM_CLOSE, &ScriptedWindow::OnCloseRequest)});
        return &table;
    }
    // The script runs once the modal run has started, so a script that calls EndDialog ends that
    // run at once.
    BOOL OnInitDialog() override {
        m_script(*this);
        return TRUE;
    }

private:
    // Counts the request and ends the run with IDCANCEL, so a close request ends the window the
    // way its close button does.
    LRESULT OnCloseRequest(WPARAM, LPARAM) {
        ++closeRequests;
        EndDialog(IDCANCEL);
        return 0;
    }
    // lp points to a QString owned by the sender; the handler copies it into lines before
    // returning.
    LRESULT OnLogLine(WPARAM, LPARAM lp) {
        lines << *reinterpret_cast<const QString*>(lp);
        return 0;
    }
    std::function<void(ScriptedWindow&)> m_script;
};

class App : public ::testing::Test {
protected:
    void SetUp() override { SetDialogTemplates(kTemplates); }
};

// Only the exact word "-logout" counts, in any mix of ASCII case; another prefix, extra
// characters, a leading space or an empty argument do not.
TEST(AppSwitch, OnlyTheExactWordInAnyCase) {
    const struct {
        const char* arg;
        bool logout;
    } cases[] = {
        {"-logout", true},  {"-LOGOUT", true}, {"-Logout", true},   {"-lOgOuT", true},
        {"/logout", false}, {"logout", false}, {"-logoutx", false}, {"--logout", false},
        {"-logou", false},  {"", false},       {" -logout", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CQuorvaneApp::IsLogoutSwitch(QString::fromLatin1(c.arg)), c.logout) << c.arg;
    // Only ASCII letters fold: a dotless capital I is not an "i" here.
    EXPECT_FALSE(CQuorvaneApp::IsLogoutSwitch(u"-logout\u0130"_qs));
    // Swaps each capital O for an O with umlaut, so the word matches only if non-ASCII letters
    // were folded.
    EXPECT_FALSE(CQuorvaneApp::IsLogoutSwitch(u"-LOGOUT"_qs.replace(u'O', u'\u00D6')));
}

// The rows show "xcb" is chosen only when qpa is empty, display is set, and either wayland is set
// or session is "wayland" in any case; otherwise the result is empty and Qt chooses.
TEST(AppPlatform, XcbThroughXWaylandInAWaylandSessionOnly) {
    const struct {
        const char *qpa, *wayland, *session, *display, *chosen;
    } cases[] = {
        {"", "wayland-0", "wayland", ":0", "xcb"},
        {"", "wayland-0", "", ":0", "xcb"},
        {"", "", "Wayland", ":1", "xcb"},
        {"", "wayland-0", "wayland", "", ""}, // no XWayland: Qt's own choice
        {"", "", "x11", ":0", ""},
        {"", "", "", "", ""},
        {"wayland", "wayland-0", "wayland", ":0", ""}, // the user's choice stands
        {"offscreen", "", "", ":0", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PreferredQtPlatform(c.qpa, c.wayland, c.session, c.display), QByteArray(c.chosen))
            << c.qpa << " | " << c.wayland << " | " << c.session << " | " << c.display;
}

TEST_F(App, LoginThenMainWindowAsTheApplicationsMainWindow) {
    // loginSawMain starts non-empty, so the later EXPECT_FALSE proves the login's script set it to
    // an empty handle.
    WindowHandle loginSawMain{1}, mainSawMain, mainHandle;
    int mainsMade = 0;
    CQuorvaneApp::WindowFactory factory;
    factory.createLoginWindow = [&] {
        return std::make_unique<ScriptedWindow>(7101, [&](ScriptedWindow& w) {
            loginSawMain = GetMainWindowHandle();
            w.EndDialog(IDOK);
        });
    };
    factory.createMainWindow = [&] {
        ++mainsMade;
        return std::make_unique<ScriptedWindow>(7101, [&](ScriptedWindow& w) {
            mainSawMain = GetMainWindowHandle();
            mainHandle = w.GetSafeHwnd();
            w.EndDialog(IDCANCEL); // its result is not used
        });
    };
    CQuorvaneApp app(factory);
    // FALSE from InitInstance means the whole run happened inside it, with no separate message
    // loop afterward.
    EXPECT_EQ(app.InitInstance({"quorvane"}), FALSE);
    EXPECT_EQ(app.LastOutcome(), CQuorvaneApp::Outcome::MainEnded);
    EXPECT_EQ(mainsMade, 1);
    EXPECT_FALSE(loginSawMain);
    EXPECT_TRUE(mainHandle);
    EXPECT_EQ(mainSawMain, mainHandle);
    // Once the main window has ended, no main window handle is left set.
    EXPECT_FALSE(GetMainWindowHandle());
    EXPECT_NE(WM_ACTIVATE_INSTANCE, 0u);
    EXPECT_TRUE(ProfileFilePath().contains("/Orvix Networks/")) << ProfileFilePath().toStdString();
    EXPECT_EQ(app.ExitInstance(), 0);
}

TEST_F(App, TheSessionsEndClosesTheMainWindowLikeItsCloseButton) {
    // SIGTERM, SIGHUP and SIGINT reach the main window as a close request, which hangs the tunnel
    // up; the program goes on to its normal end instead of dying with the tunnel left up.
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        // Starts at -1, so an unchanged value shows onEnd never ran.
        int closeRequests = -1;
        CQuorvaneApp::WindowFactory factory;
        factory.createLoginWindow = [] {
            return std::make_unique<ScriptedWindow>(7101, [](ScriptedWindow& w) { w.EndDialog(IDOK); });
        };
        factory.createMainWindow = [&] {
            auto main =
                std::make_unique<ScriptedWindow>(7101, [signal](ScriptedWindow&) { std::raise(signal); });
            main->onEnd = [&](ScriptedWindow& w) { closeRequests = w.closeRequests; };
            return main;
        };
        CQuorvaneApp app(factory);
        app.InitInstance({"quorvane"});
        EXPECT_EQ(app.LastOutcome(), CQuorvaneApp::Outcome::MainEnded) << signal;
        EXPECT_EQ(closeRequests, 1) << signal;
        app.ExitInstance();
        // Outside the windows' run the signals do what they always do.
        EXPECT_EQ(std::signal(signal, SIG_DFL), SIG_DFL) << signal;
    }
}

TEST_F(App, AnyLoginEndButOkNeverMakesTheMainWindow) {
    // Every end code other than IDOK, including 0 and a negative one, must skip the main window.
    for (int code : {IDCANCEL, 0, -1, 7}) {
        int mainsMade = 0;
        CQuorvaneApp::WindowFactory factory;
        factory.createLoginWindow = [code] {
            return std::make_unique<ScriptedWindow>(7101, [code](ScriptedWindow& w) { w.EndDialog(code); });
        };
        factory.createMainWindow = [&] {
            ++mainsMade;
            return nullptr;
        };
        {
            CQuorvaneApp app(factory);
            app.InitInstance({"quorvane"});
            EXPECT_EQ(app.LastOutcome(), CQuorvaneApp::Outcome::LoginEnded);
            app.ExitInstance();
        }
        EXPECT_EQ(mainsMade, 0) << code;
    }
}

TEST_F(App, ASecondCopyOnlyActivatesTheFirst) {
    // Taking the instance name first makes this process's own app object the second copy.
    SingleInstance first(QString::fromUtf16(kInstanceName)); // another process, as far as the app can tell
    ASSERT_TRUE(first.Acquire(false));
    int activations = 0;
    ASSERT_TRUE(first.Listen([&] { ++activations; }));

    bool loginMade = false;
    CQuorvaneApp::WindowFactory factory;
    factory.createLoginWindow = [&] {
        loginMade = true;
        return nullptr;
    };
    CQuorvaneApp app(factory);
    // "-logoutx" is not the logout switch, so the single-instance rule applies.
    EXPECT_EQ(app.InitInstance({"quorvane", "-logoutx"}), FALSE);
    EXPECT_EQ(app.LastOutcome(), CQuorvaneApp::Outcome::SecondCopy);
    EXPECT_FALSE(loginMade);
    // The activation arrives through the event loop; this waits up to 1000 rounds of 20 ms.
    for (int i = 0; i < 1000 && activations == 0; ++i)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    EXPECT_EQ(activations, 1);
}

TEST_F(App, LogRecordsReachTheMainWindowsListOnly) {
    InitLog();
    // Both templates are run: 7101 has list box 1040 and 7102 does not.
    for (UINT mainTemplate : {7101u, 7102u}) {
        SCOPED_TRACE(mainTemplate);
        QStringList loginLines, mainLines;
        CQuorvaneApp::WindowFactory factory;
        factory.createLoginWindow = [&] {
            auto w = std::make_unique<ScriptedWindow>(7101, [](ScriptedWindow& self) {
                WriteLogAndShow("while signing in"); // the file only: there is no main window yet
                // Delivers any posted log line before the window ends, so an empty loginLines
                // shows that nothing was sent.
                QCoreApplication::processEvents();
                self.EndDialog(IDOK);
            });
            w->onEnd = [&](ScriptedWindow& self) { loginLines = self.lines; };
            return w;
        };
        factory.createMainWindow = [&, mainTemplate] {
            auto w = std::make_unique<ScriptedWindow>(mainTemplate, [](ScriptedWindow& self) {
                // The record is written on another thread; joining and then processing events lets
                // it reach the window.
                auto worker = WorkerThread::Start([] { WriteLogAndShow("from a worker"); });
                ASSERT_TRUE(worker);
                ASSERT_TRUE(worker->Join(60000));
                QCoreApplication::processEvents();
                self.EndDialog(IDCANCEL);
            });
            w->onEnd = [&](ScriptedWindow& self) { mainLines = self.lines; };
            return w;
        };
        CQuorvaneApp app(factory);
        app.InitInstance({"quorvane"});
        app.ExitInstance();
        EXPECT_TRUE(loginLines.isEmpty());
        if (mainTemplate == 7101) {
            ASSERT_EQ(mainLines.size(), 1);
            // Only the end is checked; whatever the log adds before the text is left open.
            EXPECT_TRUE(mainLines[0].endsWith(" from a worker\n")) << mainLines[0].toStdString();
        } else {
            EXPECT_TRUE(mainLines.isEmpty()); // no list control 1040
        }
    }
}

QString LogText() {
    QFile file(g_strLogFile);
    // An unopenable log file reads as an empty string.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A login window that starts a worker held at a gate, then closes at once, as a window closed
// during a sign-in does.
CQuorvaneApp::WindowFactory LeavesAWorkerBehind(std::shared_future<void> gate,
                                                std::shared_ptr<WorkerThread>& worker) {
    CQuorvaneApp::WindowFactory factory;
    // worker is captured by reference, so the test gets the WorkerThread the script starts.
    factory.createLoginWindow = [gate, &worker] {
        return std::make_unique<ScriptedWindow>(7101, [gate, &worker](ScriptedWindow& self) {
            worker = WorkerThread::Start([gate] {
                gate.wait();
                WriteLog("the worker's last record");
                WriteProfileString("Settings", "Late", "1");
            });
            // Ends at once while the worker is still held at the gate.
            self.EndDialog(IDCANCEL);
        });
    };
    // Never reached, because the login never ends with IDOK.
    factory.createMainWindow = [] { return nullptr; };
    return factory;
}

TEST_F(App, TheEndWaitsABoundedTimeForWorkersAClosedWindowLeft) {
    InitLog();
    ManualClock clock;
    // The clock seam lets the test see when ExitInstance starts waiting on the clock, and control
    // how long that wait lasts.
    const ScopedSeams seams([&](Seams& s) { s.clock = &clock; });
    {
        std::promise<void> gate;
        std::shared_ptr<WorkerThread> worker;
        CQuorvaneApp app(LeavesAWorkerBehind(gate.get_future().share(), worker));
        app.InitInstance({"quorvane"});
        ASSERT_TRUE(worker);
        // The start's own worker (the choice of where the secrets live) has ended: the window's
        // worker is the one left.
        ASSERT_TRUE(SpinUntil([] { return WorkerThread::LiveCount() == 1; }));
        // The gate opens once the end waits for the worker on the clock (never, if it does not).
        std::thread opener([&] {
            // Polls up to 10000 times at 1 ms until something waits on the clock, then opens the
            // gate; if ExitInstance never waits, the gate still opens after that bound.
            for (int i = 0; i < 10000 && clock.Waiters() == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            gate.set_value();
        });
        app.ExitInstance();
        // ExitInstance must return only after the worker has written its record and its setting.
        EXPECT_TRUE(worker->IsFinished()) << "the end went on while the worker ran";
        EXPECT_FALSE(app.LeftWorkersRunning()) << "the program may tear down";
        opener.join();
        EXPECT_TRUE(LogText().contains("the worker's last record"));
        EXPECT_EQ(GetProfileString("Settings", "Late", ""), "1");
    }
    {
        // A worker that does not end within the bound does not hold the program.
        clock.SetAutoAdvance(true);
        std::promise<void> gate;
        std::shared_ptr<WorkerThread> worker;
        CQuorvaneApp app(LeavesAWorkerBehind(gate.get_future().share(), worker));
        app.InitInstance({"quorvane"});
        ASSERT_TRUE(worker);
        ASSERT_TRUE(SpinUntil([] { return WorkerThread::LiveCount() == 1; }));
        app.ExitInstance();
        EXPECT_FALSE(worker->IsFinished());
        EXPECT_TRUE(LogText().contains("Exiting with 1 worker(s) still running"));
        EXPECT_TRUE(app.LeftWorkersRunning()) << "the program ends without tearing down under it";
        // Releases and joins the worker before the promise and the shared pointer leave scope.
        gate.set_value();
        clock.SetAutoAdvance(false);
        EXPECT_TRUE(worker->Join(60000));
    }
}

TEST_F(App, AnActivationListenerThatCannotStartIsLogged) {
    InitLog();
    // A folder where the published socket name goes: the listener cannot take that name.
    const QString socket = SingleInstance(QString::fromUtf16(kInstanceName)).SocketPath();
    // A folder at the socket path keeps the listener from taking that name.
    ASSERT_TRUE(QDir().mkpath(socket + "/taken"));
    CQuorvaneApp::WindowFactory factory;
    factory.createLoginWindow = [] { return nullptr; };
    CQuorvaneApp app(factory);
    app.InitInstance({"quorvane"});
    // A copy whose listener fails still goes on to its login window.
    EXPECT_EQ(app.LastOutcome(), CQuorvaneApp::Outcome::LoginEnded) << "the copy still runs";
    app.ExitInstance();
    EXPECT_TRUE(LogText().contains("Failed to listen for activation requests on " + socket))
        << LogText().toStdString();
}

TEST(ProgramResources, TrayMenu190) {
    InstallResources();
    // Menu 190 must hold one popup whose two items have these ids, the second one labelled "Exit".
    auto menu = PopupMenu::Load(190);
    ASSERT_NE(menu, nullptr);
    auto popup = menu->GetSubMenu(0);
    ASSERT_NE(popup, nullptr);
    ASSERT_EQ(popup->Items().size(), 2u);
    EXPECT_EQ(popup->Items()[0].id, 32774u);
    EXPECT_EQ(popup->Items()[1].id, 32775u);
    EXPECT_EQ(popup->Items()[1].text, "Exit");
}

} // namespace
