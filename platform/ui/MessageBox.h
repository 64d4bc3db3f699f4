#pragma once

// Message boxes. The caption of the application's boxes is the application name (the program
// file's name without folder and extension, QCoreApplication::applicationName()). A box blocks
// its caller until it is closed; user-interface thread only. While it is open, posted and sent
// messages and timer ticks for the program's windows wait, and arrive in order once it closes
// (workers go on until they send), so no handler runs again inside the one that shows the box. Tests install
// a MessageBoxCapture, which records the boxes and answers them instead of showing them.
//
// type: one of MB_OK, MB_OKCANCEL, MB_YESNO, MB_YESNOCANCEL, MB_RETRYCANCEL, MB_ABORTRETRYIGNORE,
// plus one icon (MB_ICONSTOP, MB_ICONQUESTION, MB_ICONEXCLAMATION, MB_ICONINFORMATION) and
// MB_SYSTEMMODAL. Returns the id of the chosen button (IDOK, IDCANCEL, IDYES, IDNO ...).
#include "platform/Types.h"

#include <QString>

class QWidget;

// The application's box: caption = application name, owner = the active window.
int MessageBox(const QString& text, UINT type = 0);
// A box with its own caption and owner.
int MessageBox(QWidget* owner, const QString& text, const QString& caption, UINT type = 0);
