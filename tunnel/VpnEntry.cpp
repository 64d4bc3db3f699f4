#include "tunnel/VpnEntry.h"

#include "core/Log.h"
#include "platform/ui/Messages.h"
#include "res/AppMessages.h"
#include "tunnel/RouteRecord.h"

std::atomic<DialConnection> g_hDialConn{0};
std::atomic<bool> g_bDialTimedOut{false};

DialUpEntry BuildVpnEntry(const QString& entryName, const QString& gateway, const ROUTE_INFO& route) {
    // Only a whitelist made of the service host routes alone is "no whitelist": then the tunnel
    // carries everything. An empty whitelist (mode -1, or no route information) is a split tunnel.
    const bool fullTunnel = route.strWhiteList == ServiceHostRoutes();
    DialUpEntry entry;
    entry.name = entryName;
    entry.phoneNumber = gateway.left(128);
    entry.encryption = DialUpEncryption::Optional;
    entry.remoteDefaultGateway = fullTunnel;
    entry.carriesAllTraffic = fullTunnel || route.ipSetMode == ROUTE_MODE_BLACKLIST;
    entry.requireEncryptedPassword = true;
    entry.disableClassBasedStaticRoute = !fullTunnel;
    entry.usePreSharedKey = true;
    entry.explicitIpv4Metric = true;
    entry.ipv4InterfaceMetric = 1;
    entry.networkOutageSeconds = 60;
    return entry;
}

void CreateVpnEntry(CONNECT_INFO& attempt, const QString& entryName, const QString& gateway,
                    const QString& /*userName*/, const QString& /*password*/, const QString& psk) {
    if (attempt.cancelled)
        return;
    const DWORD entryRc = DialUpSetEntry(BuildVpnEntry(entryName, gateway, attempt.route));
    if (entryRc != 0)
        WriteLogAndShow(
            QStringLiteral("RasSetEntry failed with error code %1").arg(static_cast<std::int32_t>(entryRc)));
    if (attempt.cancelled)
        return;
    const DWORD keyRc = DialUpSetPreSharedKey(entryName, psk);
    if (keyRc != 0)
        WriteLogAndShow(QStringLiteral("RasSetCredentials failed with error code %1")
                            .arg(static_cast<std::int32_t>(keyRc)));
}

void DialVpnEntry(CONNECT_INFO& attempt, const QString& entryName, const QString& userName,
                  const QString& password) {
    if (attempt.cancelled)
        return;
    g_hDialConn = 0;
    DialUpParams params;
    params.entryName = entryName.left(256);
    params.userName = userName.left(256);
    params.password = password.left(256);
    SetTimer(attempt.hWnd, TIMER_DIAL_TIMEOUT, DIAL_TIMEOUT_MS);
    const DWORD rc = DialUpDial(params, attempt.hConn);
    // The window kills the dial timer when it takes this attempt's report: a worker that kills it
    // here could end the timer of a newer attempt's dial.
    if (attempt.cancelled) {
        // Abandoned while dialing: whoever cancelled hung up the handle it found; a dial that had
        // not yet written its handle then, and came up, is taken down here.
        const DialConnection left = attempt.hConn.exchange(0);
        if (left != 0)
            DialUpHangUp(left);
        return;
    }
    const WPARAM tag = ConnectResultParam(0, attempt.generation);
    if (rc == 0) {
        // The attempt keeps the handle as well: a cancel that comes after the check above still
        // finds the tunnel and takes it down.
        g_hDialConn = attempt.hConn.load();
        PostMessage(attempt.hWnd, WM_CONNECT_RESULT, tag, 0);
    } else if (g_bDialTimedOut) {
        PostMessage(attempt.hWnd, WM_CONNECT_RESULT, tag | CONNECT_DIAL_TIMED_OUT, 0);
    } else {
        PostMessage(attempt.hWnd, WM_CONNECT_RESULT, tag | rc, 0);
        WriteLogAndShow(
            QStringLiteral("RasDial failed with error code %1").arg(static_cast<std::int32_t>(rc)));
    }
}

void HangUpConnection() {
    const DialConnection connection = g_hDialConn.exchange(0);
    if (connection != 0)
        DialUpHangUp(connection);
}
