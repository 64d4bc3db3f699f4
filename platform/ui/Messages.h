#pragma once

// Posting and sending messages to windows by handle, from any thread.
//
// Threads: every window lives on the user-interface thread (the thread of the QApplication);
// every handler runs there.
//  - PostMessage queues the message for the window's thread and returns at once; messages are
//    handled in the order they were posted. It returns FALSE (and drops the message) when the
//    handle does not name a live window; a message whose window is destroyed while it waits in
//    the queue is dropped on arrival.
//  - SendMessage on the user-interface thread calls the window's handler directly. From any other
//    thread it queues the message and blocks until the handler has returned, so anything the
//    sender passes by address stays valid during the handler. It returns the handler's result,
//    or 0 at once when the handle names no live window (also when the window goes away before
//    the message is handled). While the user-interface thread is itself blocked (for example in
//    WorkerThread::Join), a worker's send waits until that wait is over.
//  - HWND_BROADCAST as the handle posts the message to every top-level window of the process.
#include "platform/Types.h"
#include "platform/ui/WindowHandle.h"
#include "platform/ui/WindowMessages.h"

#include <QString>

class Window;

BOOL PostMessage(WindowHandle window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

// Posts a message that carries a text. The text belongs to the message: the handler receives its
// address in lParam (a const QString*), valid during the handler, and copies what it keeps. The
// text is freed after the handler, or when the message is dropped.
BOOL PostTextMessage(WindowHandle window, UINT message, WPARAM wParam, QString text);

LRESULT SendMessage(WindowHandle window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

// A window's timer (Window::SetTimer / KillTimer) set or killed from any thread: from a worker the
// call waits, as a send does, until the window's thread has done it. 0 / FALSE when the handle
// names no live window.
UINT_PTR SetTimer(WindowHandle window, UINT_PTR id, UINT elapseMs);
BOOL KillTimer(WindowHandle window, UINT_PTR id);

// True while the handle names a live window. From another thread the answer may be stale at once.
bool IsWindow(WindowHandle window);

// The id of a registered message: the same id for the same name (case-insensitive, like the
// system's) for the life of the process, in WM_REGISTERED_FIRST..WM_REGISTERED_LAST; 0 when the
// range is exhausted. Thread-safe.
UINT RegisterWindowMessage(const QString& name);

// The application's main window: the window that process-wide reporters (the log's list, workers
// told to report to "the main window") address. SetMainWindow names the window object, on the
// user-interface thread, before or after it has a handle (null = none); GetMainWindowHandle gives
// its handle while it has one, else kNoWindow, from any thread.
void SetMainWindow(Window* window);
WindowHandle GetMainWindowHandle();

// True when the window (a dialog) has a control with this id. Thread-safe, for workers that must
// decide whether a message is worth posting.
bool WindowHasControl(WindowHandle window, UINT controlId);

// True on the user-interface thread.
bool IsUiThread();
