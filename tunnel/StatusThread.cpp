#include "tunnel/StatusThread.h"

#include "core/Log.h"
#include "platform/dialup/DialUp.h"
#include "platform/time/Clock.h"
#include "platform/ui/Messages.h"
#include "res/AppMessages.h"
#include "tunnel/RouteRecord.h"
#include "tunnel/VpnEntry.h"

#include <vector>

std::atomic<bool> g_bMonitorRun{false};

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
    rows.reserve(rows.size() + 16);
    const QString entryName = g_routeInfo.strEntryName;
    QString sample;
    for (;;) {
        for (int step = 0; step < MONITOR_STEPS; ++step) {
            if (!g_bMonitorRun)
                return 0;
            SleepMs(MONITOR_STEP_MS);
        }
        const DialConnection connection = g_hDialConn;
        if (connection == 0) {
            PostMessage(info->hWnd, WM_LINK_STATUS, LINK_LOST, 0);
            return 0;
        }
        DialUpConnState state = DialUpConnState::Connected;
        const DWORD rc = DialUpGetConnectStatus(connection, state);
        if (rc == DIALUP_ERROR_INVALID_HANDLE || (rc == 0 && state == DialUpConnState::Disconnected)) {
            WriteLogAndShow(QStringLiteral("Check status: disconnected"));
            PostMessage(info->hWnd, WM_LINK_STATUS, LINK_LOST, 0);
            return 0;
        }
        if (rc != 0) {
            WriteLogAndShow(
                QStringLiteral("Check status failed with error code %1").arg(static_cast<std::int32_t>(rc)));
            PostMessage(info->hWnd, WM_LINK_STATUS, LINK_LOST, 0);
            return 0;
        }
        const DWORD tableRc = DialUpGetInterfaceRows(rows);
        if (tableRc != 0) {
            WriteLogAndShow(QStringLiteral("GetIfTable failed with error code:%1")
                                .arg(static_cast<std::int32_t>(tableRc)));
            PostMessage(info->hWnd, WM_LINK_STATUS, LINK_LOST, 0);
            return 0;
        }
        for (const DialUpInterfaceRow& row : rows) {
            if (row.description != entryName)
                continue;
            // The kernel's 64-bit counters as they are, so the rates never break at 2^31 or 2^32.
            sample = QString::number(row.outOctets) + u',' + QString::number(row.inOctets);
            SendMessage(info->hWnd, WM_LINK_STATUS, 0, reinterpret_cast<LPARAM>(&sample));
        }
    }
}
