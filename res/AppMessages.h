#pragma once

// Messages that cross the program's folders: the log writer and the second copy address the
// login and main windows with them. They live here, below every window folder, so that the
// windows and the application object name the same ids.
#include "platform/ui/WindowMessages.h"

// A log record for the main window's list; lParam is the record's text (const QString*), valid
// during the handler, which copies what it keeps.
constexpr UINT WM_LOG_LINE = WM_USER + 1;

// From the connect worker and the dial to the main window: wParam the result code (0 the tunnel
// is up); lParam null, or the address of a text (const QString*) valid during the handler.
constexpr UINT WM_CONNECT_RESULT = WM_USER + 3;

// From the connection monitor to the main window: wParam 0 with a traffic sample text in lParam
// (const QString*, valid during the handler), or non-zero when the link is lost.
constexpr UINT WM_LINK_STATUS = WM_USER + 6;

// The name of the single-instance signals (lock, socket and registered message).
inline constexpr const char16_t* kInstanceName = u"Orvix_Quorvane";

// The registered activation message; set by the application object at start-up, before any
// window runs (0 until then).
extern UINT WM_ACTIVATE_INSTANCE;
