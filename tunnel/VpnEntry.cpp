#include "tunnel/VpnEntry.h"

#include "core/Log.h"
#include "platform/ui/Messages.h"
#include "res/AppMessages.h"
#include "tunnel/RouteRecord.h"

std::atomic<DialConnection> g_hDialConn{0};
std::atomic<bool> g_bDialTimedOut{false};

DialUpEntry BuildVpnEntry(const QString& entryName, const QString& gateway) {
    // Only a whitelist made of the service host routes alone is "no whitelist": then the tunnel
    // carries everything. An empty whitelist (mode -1, or no route information) is a split tunnel.
    const bool fullTunnel = g_routeInfo.strWhiteList == ServiceHostRoutes();
    DialUpEntry entry;
    entry.name = entryName;
    entry.phoneNumber = gateway.left(128);
    entry.encryption = DialUpEncryption::Optional;
    entry.remoteDefaultGateway = fullTunnel;
    entry.carriesAllTraffic = fullTunnel || g_routeInfo.ipSetMode == ROUTE_MODE_BLACKLIST;
    entry.requireEncryptedPassword = true;
    entry.disableClassBasedStaticRoute = !fullTunnel;
    entry.usePreSharedKey = true;
    entry.explicitIpv4Metric = true;
    entry.ipv4InterfaceMetric = 1;
    entry.networkOutageSeconds = 60;
    return entry;
}

void CreateVpnEntry(const QString& entryName, const QString& gateway, const QString& /*userName*/,
                    const QString& /*password*/, const QString& psk) {
    const DWORD entryRc = DialUpSetEntry(BuildVpnEntry(entryName, gateway));
    if (entryRc != 0)
        WriteLogAndShow(
            QStringLiteral("RasSetEntry failed with error code %1").arg(static_cast<std::int32_t>(entryRc)));
    const DWORD keyRc = DialUpSetPreSharedKey(entryName, psk);
    if (keyRc != 0)
        WriteLogAndShow(QStringLiteral("RasSetCredentials failed with error code %1")
                            .arg(static_cast<std::int32_t>(keyRc)));
}

void DialVpnEntry(WindowHandle hWnd, const QString& entryName, const QString& userName,
                  const QString& password) {
    g_hDialConn = 0;
    DialUpParams params;
    params.entryName = entryName.left(256);
    params.userName = userName.left(256);
    params.password = password.left(256);
    SetTimer(hWnd, TIMER_DIAL_TIMEOUT, DIAL_TIMEOUT_MS);
    const DWORD rc = DialUpDial(params, g_hDialConn);
    KillTimer(hWnd, TIMER_DIAL_TIMEOUT);
    if (rc == 0) {
        PostMessage(hWnd, WM_CONNECT_RESULT, 0, 0);
    } else if (g_bDialTimedOut) {
        PostMessage(hWnd, WM_CONNECT_RESULT, CONNECT_DIAL_TIMED_OUT, 0);
    } else {
        PostMessage(hWnd, WM_CONNECT_RESULT, rc, 0);
        WriteLogAndShow(
            QStringLiteral("RasDial failed with error code %1").arg(static_cast<std::int32_t>(rc)));
    }
}

void HangUpConnection() {
    const DialConnection connection = g_hDialConn.exchange(0);
    if (connection != 0)
        DialUpHangUp(connection);
}
