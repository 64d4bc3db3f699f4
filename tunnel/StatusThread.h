#pragma once

// The connection monitor: every 2 s (four 500 ms steps on the platform clock, the run flag checked
// before each) it checks that the connection is still up and sends the tunnel interface's octet
// counters to info->hWnd as WM_LINK_STATUS (res/AppMessages.h):
//  - wParam 0, lParam the address of the sample text "<out>,<in>" (the kernel's 64-bit counters in
//    decimal), sent: the handler reads it during the call;
//  - wParam LINK_LOST, posted, when the link is gone or cannot be looked at; the monitor then ends.
// Clearing g_bMonitorRun ends it at its next step without a message.
//
// When the route record gave the route service routes to add, every ROUTE_CHECK_SAMPLES samples it
// also asks the route helper whether they are all still in place (CheckRouteService). Missing
// ones are asked for again (AddRoute, as the window did); when they are still not all there at
// the next look, the tunnel no longer goes where it should: the monitor logs it and reports the
// link lost, so the window hangs up and reconnects.
#include "platform/Types.h"
#include "platform/dialup/DialUp.h"
#include "platform/ui/WindowHandle.h"
#include "tunnel/RouteRecord.h"

#include <QString>

#include <atomic>
#include <memory>
#include <vector>

extern std::atomic<bool> g_bMonitorRun;

constexpr WPARAM LINK_LOST = 2;
constexpr int MONITOR_STEP_MS = 500;
constexpr int MONITOR_STEPS = 4;
constexpr int ROUTE_CHECK_SAMPLES = 2;

struct STATUS_INFO {
    WindowHandle hWnd; // where the samples go (the main window)
    // The routes this connection holds, copied by the window when it starts the monitor: the
    // window writes its own record while the monitor runs, so the monitor never reads that one.
    ROUTE_INFO routes;
};

// One sample of a running monitor: the status check, the interface table read into `rows` (kept
// between samples), and a sample sent to hWnd for each row described by entryName. False when the
// link is lost or cannot be looked at: WM_LINK_STATUS LINK_LOST is then posted and logged.
bool SampleLink(WindowHandle hWnd, const QString& entryName, std::vector<DialUpInterfaceRow>& rows,
                QString& sample);

// The route check of a running monitor: true when the routes of `routes` are in place (or were put
// back); false when they could not be: WM_LINK_STATUS LINK_LOST is then posted and logged.
bool KeepRoutesInPlace(WindowHandle hWnd, const ROUTE_INFO& routes);

// Returns 1 when the first look at the interface table failed, else 0 (nobody reads it).
DWORD StatusThreadProc(std::shared_ptr<STATUS_INFO> info);
