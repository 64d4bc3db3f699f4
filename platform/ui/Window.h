#pragma once

// The window layer's view of one window: its handle, its message table, its timers and the
// guard around every handler. A window class derives from WindowWidget<SomeQWidget> (which
// turns the widget's events into messages) and declares its reactions in one MessageTable.
//
// Handle lifetime: a window gets its handle from CreateHandle (dialogs: when they are created or
// run) and loses it in DestroyHandle or its destructor. Messages and timers reach the window only
// while it has a handle. All members are for the user-interface thread.
//
// The guard (WindowProc): an exception that leaves a handler never leaves the dispatch.
//  1. during WM_CREATE: the result becomes -1 (creation fails); nothing is shown;
//  2. during WM_PAINT: the paint counts as done; the result is 0; nothing is shown;
//  3. any other message: ReportError with MB_ICONSTOP and string 61704 "Internal application
//     error." (61705 "Command failed." for a WM_COMMAND from a menu or accelerator, lParam 0);
//     a WM_COMMAND counts as handled (result TRUE), anything else gives 0. std::bad_alloc is
//     reported with MB_ICONEXCLAMATION | MB_SYSTEMMODAL instead; any other C++ exception is
//     reported like a ReportableError without a text;
//  4. the exception object is freed and the window goes on with what the handler had done.
#include "platform/Types.h"
#include "platform/ui/MessageTable.h"
#include "platform/ui/WindowHandle.h"
#include "platform/ui/WindowMessages.h"

#include <QWidget>

#include <map>
#include <memory>
#include <set>

class ClockTimer;

class Window {
public:
    explicit Window(QWidget* widget);
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    WindowHandle GetSafeHwnd() const { return m_handle; }
    QWidget* GetWidget() const { return m_widget; }

    // Gives the window its handle (a no-op when it has one) and sends WM_CREATE; when the
    // handler's result is -1 the handle is destroyed again and the result is false.
    bool CreateHandle();
    // Sends WM_DESTROY, stops the window's timers and ends its handle; messages still queued for
    // it are dropped. The widget itself stays (the C++ object owns it).
    void DestroyHandle();

    // The guarded dispatch: looks the message up in the table, runs its handler inside the guard,
    // else DefWindowProc. Every message of the window goes through here.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    // Messages to this window from its own thread: send calls WindowProc; post queues. Inside a
    // window class these hide the handle-taking functions of Messages.h: write ::PostMessage(h, ...)
    // and ::SendMessage(h, ...) for another window.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    // Timers by id: WM_TIMER with wParam = id every elapseMs on the platform clock, through the
    // table, until KillTimer. Setting an id again restarts it with the new period. Returns the id
    // (0 when the window has no handle). KillTimer returns FALSE for an id that is not running.
    UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs);
    BOOL KillTimer(UINT_PTR id);

    // SW_SHOW / SW_HIDE / SW_RESTORE / SW_MINIMIZE ...
    void ShowWindow(int command);
    // Shows the window and brings it to the front (raise and activate).
    void SetForegroundWindow();

    // True when the table has an entry for the message (WM_COMMAND: for that wParam).
    bool Handles(UINT message, WPARAM wParam = 0) const;

    // The number of WM_PAINT failures the guard has swallowed (they show nothing).
    int GuardedPaintFailures() const { return m_paintFailures; }

protected:
    // The class's table; the base returns an empty table. See MessageTable.h.
    virtual const MessageTable* GetMessageTable() const;
    // What happens to a message no table entry handles; the base returns 0.
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

private:
    LRESULT Guarded(UINT message, WPARAM wParam, LPARAM lParam);

    QWidget* m_widget;
    WindowHandle m_handle;
    std::map<UINT_PTR, std::unique_ptr<ClockTimer>> m_timers;
    std::set<UINT_PTR> m_runningTimers;
    std::set<UINT_PTR> m_pendingTicks; // ticks queued while a message box holds messages
    int m_paintFailures = 0;
};
