/*
 * Runs the connection monitor's loop and its two per-sample steps. StatusThreadProc sleeps in 500
 * ms steps, then SampleLink checks the global dial handle and the interface table and sends the
 * octet counters. On every second sample, when routes were added, KeepRoutesInPlace asks the
 * helper, re-adds the routes once and checks again. Any failure posts LINK_LOST and ends the loop,
 * while clearing g_bMonitorRun ends it silently.
 */
#include "tunnel/StatusThread.h"

#include "core/Log.h"
#include "platform/dialup/DialUp.h"
#include "platform/time/Clock.h"
#include "platform/ui/Messages.h"
#include "res/AppMessages.h"
#include "tunnel/RouteRecord.h"
#include "tunnel/RouteService.h"
#include "tunnel/VpnEntry.h"

#include <vector>

std::atomic<bool> g_bMonitorRun{false};

bool SampleLink(WindowHandle hWnd, const QString& entryName, std::vector<DialUpInterfaceRow>& rows,
                QString& sample) {
    // The handle is read once, so a HangUpConnection on another thread that zeroes it cannot
    // change it between the check and the status call.
    const DialConnection connection = g_hDialConn;
    if (connection == 0) {
        PostMessage(hWnd, WM_LINK_STATUS, LINK_LOST, 0);
        return false;
    }
    DialUpConnState state = DialUpConnState::Connected;
    const DWORD rc = DialUpGetConnectStatus(connection, state);
    // An invalid handle counts as a plain disconnect, but a Disconnected state only counts when
    // the status call itself succeeded.
    if (rc == DIALUP_ERROR_INVALID_HANDLE || (rc == 0 && state == DialUpConnState::Disconnected)) {
        WriteLogAndShow(QStringLiteral("Check status: disconnected"));
        PostMessage(hWnd, WM_LINK_STATUS, LINK_LOST, 0);
        return false;
    }
    if (rc != 0) {
        WriteLogAndShow(
            QStringLiteral("Check status failed with error code %1").arg(static_cast<std::int32_t>(rc)));
        PostMessage(hWnd, WM_LINK_STATUS, LINK_LOST, 0);
        return false;
    }
    const DWORD tableRc = DialUpGetInterfaceRows(rows);
    if (tableRc != 0) {
        WriteLogAndShow(
            QStringLiteral("GetIfTable failed with error code:%1").arg(static_cast<std::int32_t>(tableRc)));
        PostMessage(hWnd, WM_LINK_STATUS, LINK_LOST, 0);
        return false;
    }
    for (const DialUpInterfaceRow& row : rows) {
        if (row.description != entryName)
            continue;
        // The kernel's 64-bit counters as they are, so the rates never break at 2^31 or 2^32.
        sample = QString::number(row.outOctets) + u',' + QString::number(row.inOctets);
        // The sample is sent rather than posted because the same text is overwritten by the next
        // sample, so the handler must read it before this call returns.
        SendMessage(hWnd, WM_LINK_STATUS, 0, reinterpret_cast<LPARAM>(&sample));
    }
    return true;
}

bool KeepRoutesInPlace(WindowHandle hWnd, const ROUTE_INFO& routes) {
    // A zero answer means every route is present; either missing routes or a failed call leads to
    // one re-add.
    if (CheckRouteService() == 0)
        return true;
    WriteLogAndShow(QStringLiteral("Routes missing: Add Route"));
    CallRouteService(AddRoute, routes.strBlackList, routes.strWhiteList, routes.strEntryName, routes.ipSetMode);
    if (CheckRouteService() == 0)
        return true;
    if (!g_bMonitorRun) // the window has hung up meanwhile
        return true;
    WriteLogAndShow(QStringLiteral("Routes could not be put back"));
    PostMessage(hWnd, WM_LINK_STATUS, LINK_LOST, 0);
    return false;
}

DWORD StatusThreadProc(std::shared_ptr<STATUS_INFO> info) {
    g_bMonitorRun = true;
    // The table is read into one buffer for the whole connection: its capacity is kept between
    // samples.
    std::vector<DialUpInterfaceRow> rows;
    const DWORD first = DialUpGetInterfaceRows(rows);
    if (first != 0) {
        WriteLogAndShow(
            QStringLiteral("GetIfTable failed with error code %1").arg(static_cast<std::int32_t>(first)));
        PostMessage(info->hWnd, WM_LINK_STATUS, LINK_LOST, static_cast<LPARAM>(first));
        return 1;
    }
    // The reserve leaves room for 16 more rows, so a few new interfaces need no reallocation
    // between samples.
    rows.reserve(rows.size() + 16);
    const ROUTE_INFO& routes = info->routes;
    const bool checkRoutes = HasRoutesToAdd(routes);
    QString sample;
    for (int samples = 1;; ++samples) {
        for (int step = 0; step < MONITOR_STEPS; ++step) {
            if (!g_bMonitorRun)
                return 0;
            SleepMs(MONITOR_STEP_MS);
        }
        if (!SampleLink(info->hWnd, routes.strEntryName, rows, sample))
            return 0;
        // With ROUTE_CHECK_SAMPLES at 2, the check runs on samples 2, 4, 6 and so on, which is
        // every 4 s.
        if (checkRoutes && samples % ROUTE_CHECK_SAMPLES == 0 && g_bMonitorRun &&
            !KeepRoutesInPlace(info->hWnd, routes))
            return 0;
    }
}
