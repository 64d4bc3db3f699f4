#pragma once

// The connection monitor: every 2 s (four 500 ms steps on the platform clock, the run flag checked
// before each) it checks that the connection is still up and sends the tunnel interface's octet
// counters to info->hWnd as WM_LINK_STATUS (res/AppMessages.h):
//  - wParam 0, lParam the address of the sample text "<out>,<in>" (the kernel's 64-bit counters in
//    decimal), sent: the handler reads it during the call;
//  - wParam LINK_LOST, posted, when the link is gone or cannot be looked at; the monitor then ends.
// Clearing g_bMonitorRun ends it at its next step without a message.
#include "platform/Types.h"
#include "platform/ui/WindowHandle.h"

#include <atomic>
#include <memory>

extern std::atomic<bool> g_bMonitorRun;

constexpr WPARAM LINK_LOST = 2;
constexpr int MONITOR_STEP_MS = 500;
constexpr int MONITOR_STEPS = 4;

struct STATUS_INFO {
    WindowHandle hWnd; // where the samples go (the main window)
};

// Returns 1 when the first look at the interface table failed, else 0 (nobody reads it).
DWORD StatusThreadProc(std::shared_ptr<STATUS_INFO> info);
