#pragma once

// The values an SMS worker works with. Each worker gets its own copy, so it never depends on
// the dialog that started it; its outcome to a closed dialog is dropped.
#include "platform/ui/WindowHandle.h"

#include <QString>

struct SMS_INFO {
    QString strCustomerId;
    QString strUsername;
    QString strUrl; // the code-request address, or AuthUrl for the verification
    QString strPhoneNumber;
    QString strCode;
    QString strPassword;
    WindowHandle hWnd;
};
