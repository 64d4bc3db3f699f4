#pragma once

// The application object: the single instance rule, the start-up sequence and the shutdown.
// It runs the login window modally and, when that ends with IDOK, the main window; the process
// ends when the main window ends. There is no message loop of its own.
//
// The two windows come from a factory, so the program supplies the real ones and tests their own.
#include "platform/Types.h"
#include "platform/ui/DialogWindow.h"

#include <QByteArray>
#include <QStringList>

#include <functional>
#include <memory>

class SingleInstance;

class CQuorvaneApp {
public:
    struct WindowFactory {
        std::function<std::unique_ptr<DialogWindow>()> createLoginWindow;
        std::function<std::unique_ptr<DialogWindow>()> createMainWindow;
        // Runs once this copy is the only one, before the login window (may be empty).
        std::function<void()> atStart;
    };

    explicit CQuorvaneApp(WindowFactory factory);
    ~CQuorvaneApp();
    CQuorvaneApp(const CQuorvaneApp&) = delete;
    CQuorvaneApp& operator=(const CQuorvaneApp&) = delete;

    // The start-up sequence, with the program's arguments (the first is the program itself).
    // Always FALSE: there is no message loop to run afterwards.
    BOOL InitInstance(const QStringList& arguments);
    // The shutdown sequence; the result is the process exit code. It waits a bounded time for the
    // workers the windows left.
    int ExitInstance();
    // Whether workers still ran when ExitInstance gave up waiting for them.
    bool LeftWorkersRunning() const { return m_workersLeft; }
    // Ends the process with the exit code without destroying the application object or the static
    // objects, which a worker still running may be using. For the program's end after
    // ExitInstance left workers running; never returns.
    [[noreturn]] void EndWithWorkersRunning(int exitCode);

    // "-logout" in any case of its ASCII letters, and nothing else.
    static bool IsLogoutSwitch(const QString& argument);

    // What the last InitInstance did, for the program's exit and for tests.
    enum class Outcome { NotStarted, SecondCopy, LoginEnded, MainEnded };
    Outcome LastOutcome() const { return m_outcome; }

private:
    WindowFactory m_factory;
    std::unique_ptr<SingleInstance> m_instance; // kept for the whole life of the process
    Outcome m_outcome = Outcome::NotStarted;
    bool m_workersLeft = false;
};

// The Qt platform plugin the program asks for, from the environment's QT_QPA_PLATFORM,
// WAYLAND_DISPLAY, XDG_SESSION_TYPE and DISPLAY: "xcb" in a Wayland session where XWayland runs
// (DISPLAY is set), since on Wayland a window cannot place itself (the stored position, centring
// on the screen, the overlay over its owner); empty, leaving Qt's own choice, anywhere else and
// whenever QT_QPA_PLATFORM is already set.
QByteArray PreferredQtPlatform(const QByteArray& qpaPlatform, const QByteArray& waylandDisplay,
                               const QByteArray& sessionType, const QByteArray& display);

// The program's main: the Qt application (offscreen or not, as the environment says; Qt's own
// high-DPI scaling off), the resources, then InitInstance and ExitInstance, and the process's
// end without tear-down when ExitInstance left workers running.
int RunQuorvaneApp(int argc, char** argv, CQuorvaneApp::WindowFactory factory);
