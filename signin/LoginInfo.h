#pragma once

// The sign-in record that the login window shares with its authentication worker. The window
// and the worker hold it jointly (std::shared_ptr), so a worker that outlives a closed window
// still writes into a live record, and its outcome to the gone window is dropped.
#include "platform/ui/WindowHandle.h"

#include <QString>

#include <atomic>

struct LOGIN_INFO {
    QString strCustomerId;
    QString strUsername;
    QString strPassword;
    QString strAuthUrl; // discovery overwrites it in place
    QString strAuthToken;
    WindowHandle hWnd; // receives the outcome messages
};

// Set by the Login command, cleared when an authentication outcome arrives: a sign-in the user
// started asks discovery again even when an address is stored. Atomic because the worker reads
// it while the user-interface thread owns it.
extern std::atomic<bool> g_bManualLogin;
