#include "app/CQuorvaneApp.h"

#include "core/Log.h"
#include "core/SecretSettings.h"
#include "platform/desktop/SingleInstance.h"
#include "platform/dialup/DialUpLog.h"
#include "platform/files/Profile.h"
#include "platform/time/WorkerThread.h"
#include "platform/ui/Messages.h"
#include "platform/ui/ScreenDpi.h"
#include "platform/ui/WindowMessages.h"
#include "res/AppMessages.h"
#include "res/Resources.h"

#include <QApplication>
#include <QFileInfo>
#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::int64_t kWorkerExitWaitMs = 5000;

// The log's list hook: a record reaches the main window's list when there is a main window and
// it has the list control (1040). Called under the log lock, from any thread.
void OfferRecordToMainWindow(const QString& record) {
    const WindowHandle main = GetMainWindowHandle();
    if (main && WindowHasControl(main, 1040))
        PostTextMessage(main, WM_LOG_LINE, 0, record); // lost for the list when the window is going
}

// The end of the session (SIGTERM, SIGHUP) or Ctrl+C (SIGINT) ends the program the way closing
// the main window does: the tunnel is hung up and the routes are removed before the process
// goes, instead of leaving a live tunnel behind. Before the main window there is nothing to take
// down and the signal ends the process as usual; a second signal while closing does too.
class EndSignals {
public:
    EndSignals() {
        s_received = false;
        if (pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        m_notifier = std::make_unique<QSocketNotifier>(s_pipe[0], QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [](QSocketDescriptor, QSocketNotifier::Type) {
            int signal = 0;
            while (read(s_pipe[0], &signal, sizeof signal) == sizeof signal) {
                const WindowHandle main = GetMainWindowHandle();
                if (!main) {
                    std::signal(signal, SIG_DFL);
                    std::raise(signal);
                    continue;
                }
                PostMessage(main, WM_CLOSE);
            }
        });
        for (const int signal : kSignals)
            std::signal(signal, &EndSignals::OnSignal);
    }
    ~EndSignals() {
        for (const int signal : kSignals)
            std::signal(signal, SIG_DFL);
        m_notifier.reset();
        for (int& fd : s_pipe) {
            if (fd >= 0)
                close(fd);
            fd = -1;
        }
    }
    EndSignals(const EndSignals&) = delete;
    EndSignals& operator=(const EndSignals&) = delete;

private:
    static constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
    static void OnSignal(int signal) {
        if (s_received.exchange(true)) {
            std::signal(signal, SIG_DFL);
            std::raise(signal);
            return;
        }
        [[maybe_unused]] const ssize_t written = write(s_pipe[1], &signal, sizeof signal);
    }
    static inline int s_pipe[2] = {-1, -1};
    static inline std::atomic<bool> s_received{false};
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace

CQuorvaneApp::CQuorvaneApp(WindowFactory factory) : m_factory(std::move(factory)) {}

CQuorvaneApp::~CQuorvaneApp() = default;

bool CQuorvaneApp::IsLogoutSwitch(const QString& argument) {
    static const QString kSwitch = u"-logout"_qs;
    if (argument.size() != kSwitch.size())
        return false;
    for (qsizetype i = 0; i < argument.size(); ++i) {
        char16_t c = argument[i].unicode();
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a'); // ASCII letters only, like the system's compare
        if (c != kSwitch[i].unicode())
            return false;
    }
    return true;
}

BOOL CQuorvaneApp::InitInstance(const QStringList& arguments) {
    WM_ACTIVATE_INSTANCE = RegisterWindowMessage(QString::fromUtf16(kInstanceName));

    bool logout = false;
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (IsLogoutSwitch(arguments[i]))
            logout = true;

    // A second copy only asks the first to show itself, and ends without a window or a log line.
    m_instance = std::make_unique<SingleInstance>(QString::fromUtf16(kInstanceName));
    if (!m_instance->Acquire(logout)) {
        m_instance->SignalRunningCopy();
        m_outcome = Outcome::SecondCopy;
        return FALSE;
    }
    // Whichever of the two windows is open shows itself. Without the listener a second start
    // cannot bring this copy forward and ends silently, so the user's log says why.
    if (!m_instance->Listen([] { PostMessage(HWND_BROADCAST, WM_ACTIVATE_INSTANCE, 0, 0); })) {
        InitLog();
        WriteLog(
            QStringLiteral("Failed to listen for activation requests on %1").arg(m_instance->SocketPath()));
    }

    const EndSignals endSignals; // from here until the windows have ended
    SetRegistryKey(u"Orvix Networks"_qs);
    // Chosen on a worker: the keyring's first answer (or the bus starting it) never holds up the
    // login window's first paint; the window reads the password and the token once it is chosen.
    StartSecretSettings();
    SetLogListHook(OfferRecordToMainWindow);
    // A dial-up backend's own words for a failure join the log and its list.
    SetDialUpLogSink([](const QString& line) { WriteLogAndShow(line); });
    if (m_factory.atStart)
        m_factory.atStart();

    std::unique_ptr<DialogWindow> login = m_factory.createLoginWindow();
    m_outcome = Outcome::LoginEnded;
    if (login && login->DoModal() == IDOK) {
        std::unique_ptr<DialogWindow> main = m_factory.createMainWindow();
        if (main) {
            SetMainWindow(main.get());
            main->DoModal();
            SetMainWindow(nullptr);
            main.reset();
            m_outcome = Outcome::MainEnded;
        }
    }
    login.reset();
    return FALSE;
}

int CQuorvaneApp::ExitInstance() {
    // A window closed while its worker ran leaves the worker going; it still writes the log and
    // the settings. Give it a bounded time to finish before the process tears down. One that
    // outlasts it may be inside the dial-up backend, whose bus connection, secret agent and Qt
    // objects go with the application object: the program then ends without tearing down
    // (EndWithWorkersRunning).
    m_workersLeft = !WorkerThread::WaitForAllToEnd(kWorkerExitWaitMs);
    if (m_workersLeft)
        WriteLog(QStringLiteral("Exiting with %1 worker(s) still running").arg(WorkerThread::LiveCount()));
    SetLogListHook({});
    return 0;
}

void CQuorvaneApp::EndWithWorkersRunning(int exitCode) {
    // By now the windows' own take-down has run: the tunnel is hung up and the routes removed
    // (and the route helper ends a gone client's tunnel in any case). The log is written record
    // by record and the settings file replaced whole under its lock, so ending here loses
    // nothing; the activation listener closes first so its socket goes with it.
    m_instance.reset();
    std::fflush(nullptr);
    _exit(exitCode);
}

QByteArray PreferredQtPlatform(const QByteArray& qpaPlatform, const QByteArray& waylandDisplay,
                               const QByteArray& sessionType, const QByteArray& display) {
    if (!qpaPlatform.isEmpty() || display.isEmpty())
        return QByteArray();
    const bool wayland =
        !waylandDisplay.isEmpty() || sessionType.compare("wayland", Qt::CaseInsensitive) == 0;
    return wayland ? QByteArrayLiteral("xcb") : QByteArray();
}

int RunQuorvaneApp(int argc, char** argv, CQuorvaneApp::WindowFactory factory) {
    const QByteArray platform = PreferredQtPlatform(qgetenv("QT_QPA_PLATFORM"), qgetenv("WAYLAND_DISPLAY"),
                                                    qgetenv("XDG_SESSION_TYPE"), qgetenv("DISPLAY"));
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
    DisableToolkitHighDpiScaling();
    QApplication application(argc, argv);
    // The settings file and the message boxes are named after the program file, from one source,
    // so a copy started through a link of another name keeps both in step.
    const QString name = argc > 0 ? QFileInfo(QString::fromLocal8Bit(argv[0])).completeBaseName() : QString();
    QApplication::setApplicationName(name);
    // The desktop entry the package installs: lets the desktop match the windows to its name and
    // icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("quorvane"));
    SetProfileApplicationName(name);
    InstallResources();
    CQuorvaneApp app(std::move(factory));
    app.InitInstance(QApplication::arguments());
    const int exitCode = app.ExitInstance();
    if (app.LeftWorkersRunning())
        app.EndWithWorkersRunning(exitCode);
    return exitCode;
}
