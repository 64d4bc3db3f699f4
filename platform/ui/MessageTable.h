#pragma once

// The per-class message table: one declarative table per window class, from message (or command
// id) to handler, chained to the base class's table. A class declares its table by overriding
// Window::GetMessageTable:
//
//   const MessageTable* CLoginDlg::GetMessageTable() const {
//       static const MessageTable table(DialogWindow::GetMessageTable(), {
//           OnCommand(IDOK, &CLoginDlg::OnLogin),
//           OnMessage(WM_USER + 2, &CLoginDlg::OnAuthResult),
//           OnMessage(WM_TIMER, &CLoginDlg::OnTimer),
//           OnRegisteredMessage(&g_wmActivate, &CLoginDlg::OnActivateInstance),
//       });
//       return &table;
//   }
//
// Look-up takes the first matching entry of the most derived table, then the base tables.
// A WM_COMMAND entry of OnCommand, OnCommandRange or OnNotify matches on the control id (low word
// of wParam) and the notification code (high word); OnCommand matches code 0 (a button click, a
// menu item or an accelerator). OnMessage(WM_COMMAND, ...) takes every command.
#include "platform/Types.h"
#include "platform/ui/WindowMessages.h"

#include <functional>
#include <initializer_list>
#include <vector>

class Window;

struct MessageEntry {
    UINT message = 0;
    const UINT* registeredMessage = nullptr; // a registered id read at dispatch time (0 = none yet)
    UINT code = 0;                           // WM_COMMAND: notification code
    UINT idFirst = 0;                        // WM_COMMAND: control ids
    UINT idLast = 0;
    bool commandFilter = false; // match WM_COMMAND on code and id range (else any WM_COMMAND)
    std::function<LRESULT(Window*, WPARAM, LPARAM)> handler;
};

class MessageTable {
public:
    MessageTable(const MessageTable* base, std::initializer_list<MessageEntry> entries);

    // The entry for the message, searching the base tables after this one; null when none.
    const MessageEntry* Find(UINT message, WPARAM wParam) const;

private:
    const MessageTable* m_base;
    std::vector<MessageEntry> m_entries;
};

// A message handled with its raw parameters; the result is the handler's.
template <class T> MessageEntry OnMessage(UINT message, LRESULT (T::*fn)(WPARAM, LPARAM)) {
    return {message, nullptr, 0, 0, 0, false, [fn](Window* w, WPARAM wp, LPARAM lp) {
                return (static_cast<T*>(w)->*fn)(wp, lp);
            }};
}

// A message whose parameters the handler ignores; the result is 0.
template <class T> MessageEntry OnMessage(UINT message, void (T::*fn)()) {
    return {message, nullptr, 0, 0, 0, false, [fn](Window* w, WPARAM, LPARAM) -> LRESULT {
                (static_cast<T*>(w)->*fn)();
                return 0;
            }};
}

// A registered message (its id lives in *id, set once at start-up before any window runs).
template <class T> MessageEntry OnRegisteredMessage(const UINT* id, LRESULT (T::*fn)(WPARAM, LPARAM)) {
    return {0,
            id,
            0,
            0,
            0,
            false,
            [fn](Window* w, WPARAM wp, LPARAM lp) { return (static_cast<T*>(w)->*fn)(wp, lp); }};
}

// WM_TIMER with the timer id.
template <class T> MessageEntry OnTimerMessage(void (T::*fn)(UINT_PTR)) {
    return {WM_TIMER, nullptr, 0, 0, 0, false, [fn](Window* w, WPARAM wp, LPARAM) -> LRESULT {
                (static_cast<T*>(w)->*fn)(static_cast<UINT_PTR>(wp));
                return 0;
            }};
}

// WM_COMMAND from control (or menu item) id with notification code 0.
template <class T> MessageEntry OnCommand(UINT id, void (T::*fn)()) {
    return {WM_COMMAND, nullptr, 0, id, id, true, [fn](Window* w, WPARAM, LPARAM) -> LRESULT {
                (static_cast<T*>(w)->*fn)();
                return TRUE;
            }};
}

// WM_COMMAND with notification code 0 from any id in first..last; the handler gets the id.
template <class T> MessageEntry OnCommandRange(UINT first, UINT last, void (T::*fn)(UINT)) {
    return {WM_COMMAND, nullptr, 0, first, last, true, [fn](Window* w, WPARAM wp, LPARAM) -> LRESULT {
                (static_cast<T*>(w)->*fn)(LOWORD(wp));
                return TRUE;
            }};
}

// WM_COMMAND with a given notification code from control id (EN_CHANGE, BN_DOUBLECLICKED ...).
template <class T> MessageEntry OnNotify(UINT code, UINT id, void (T::*fn)()) {
    return {WM_COMMAND, nullptr, code, id, id, true, [fn](Window* w, WPARAM, LPARAM) -> LRESULT {
                (static_cast<T*>(w)->*fn)();
                return TRUE;
            }};
}
