#include "platform/dialup/NetworkManagerProfile.h"

#include <QDBusMetaType>
#include <QStringList>

#include <mutex>

void RegisterNetworkManagerTypes() {
    static std::once_flag once;
    std::call_once(once, [] {
        qDBusRegisterMetaType<NmStringMap>();
        qDBusRegisterMetaType<NmSettings>();
        qDBusRegisterMetaType<NmVariantMapList>();
    });
}

QString NetworkManagerGateway(const QString& phoneNumber) {
    QString host = phoneNumber.trimmed();
    if (host.startsWith('[')) { // [v6]:port
        const qsizetype close = host.indexOf(']');
        return close > 0 ? host.mid(1, close - 1) : host;
    }
    // One colon is a port; several are an IPv6 address without one.
    if (host.count(':') == 1)
        host.truncate(host.indexOf(':'));
    return host;
}

NmSettings BuildNetworkManagerProfile(const DialUpEntry& entry, const QString& userName, const QString& uuid,
                                      const QString& localUser) {
    NmSettings settings;

    QVariantMap connection;
    connection["id"] = entry.name;
    connection["uuid"] = uuid;
    connection["type"] = QStringLiteral("vpn");
    connection["autoconnect"] = false;
    connection["permissions"] = QStringList{QStringLiteral("user:%1:").arg(localUser)};
    settings["connection"] = connection;

    NmStringMap data;
    data["gateway"] = NetworkManagerGateway(entry.phoneNumber);
    if (!userName.isEmpty())
        data["user"] = userName;
    data["password-flags"] = QStringLiteral("2"); // not saved: an agent answers at each dial
    if (entry.usePreSharedKey) {
        data["ipsec-enabled"] = QStringLiteral("yes");
        data["ipsec-psk-flags"] = QStringLiteral("1"); // agent-owned: asked of our agent, never on disk
        data["ipsec-ike"] = QString::fromLatin1(NM_L2TP_IPSEC_IKE_PROPOSALS);
        data["ipsec-esp"] = QString::fromLatin1(NM_L2TP_IPSEC_ESP_PROPOSALS);
    }
    if (entry.requireEncryptedPassword)
        data["refuse-pap"] = QStringLiteral("yes");
    if (entry.encryption == DialUpEncryption::Required)
        data["require-mppe"] = QStringLiteral("yes");
    if (entry.networkOutageSeconds > 0) {
        // Silence of failure x interval seconds ends the link.
        const int failures =
            (entry.networkOutageSeconds + NM_LCP_ECHO_INTERVAL_SECONDS - 1) / NM_LCP_ECHO_INTERVAL_SECONDS;
        data["lcp-echo-interval"] = QString::number(NM_LCP_ECHO_INTERVAL_SECONDS);
        data["lcp-echo-failure"] = QString::number(failures);
    }

    QVariantMap vpn;
    vpn["service-type"] = QString::fromLatin1(NM_L2TP_SERVICE_TYPE);
    vpn["data"] = QVariant::fromValue(data);
    settings["vpn"] = vpn;

    QVariantMap ipv4;
    ipv4["method"] = QStringLiteral("auto");
    ipv4["never-default"] = !entry.remoteDefaultGateway;
    if (entry.explicitIpv4Metric)
        ipv4["route-metric"] = static_cast<qint64>(entry.ipv4InterfaceMetric);
    if (entry.carriesAllTraffic) {
        // The tunnel's name servers before every other interface's, for every domain: no look-up
        // leaves by the old interface.
        ipv4["dns-priority"] = static_cast<qint32>(-50);
        ipv4["dns-search"] = QStringList{QStringLiteral("~.")};
    }
    settings["ipv4"] = ipv4;

    QVariantMap ipv6;
    ipv6["method"] = QStringLiteral("ignore"); // the tunnel carries IPv4 only
    settings["ipv6"] = ipv6;
    return settings;
}

// From NetworkManager's failures to dial codes. The state machine words 5, 619, 756 and 868 for
// the user; every code goes to the log with NetworkManager's own words for the failure.
//
//   NetworkManager's answer                                 code
//   the VPN state "failed" or "disconnected" with reason:
//     user disconnected (a hang-up)                           631
//     connect timeout                                         619  no answer from the gateway in the
//                                                                  plugin's time
//     service start timeout                                   20004 the plugin itself did not start in
//                                                                  time (a busy machine); retried once
//     service start failed                                    868  the plugin refused to start the
//                                                                  connection: the gateway not
//                                                                  resolving, or the IPsec negotiation
//                                                                  failing; the dial makes it 789 when
//                                                                  the gateway's name resolves
//     no secrets, login failed                                691  credentials refused
//     connection removed                                      623  the entry is gone
//     IP configuration invalid                                734
//     device disconnected, service stopped, dependency or
//     device failed, device removed, none, unknown            629  the link went away
//   a D-Bus error of a call:
//     ...PermissionDenied, AccessDenied, AuthFailed,
//     InteractiveAuthorizationRequired                        5    not authorised
//     ConnectionAlreadyActive                                 756  the profile is already activating
//     MissingPlugin, or a text saying the VPN service is
//     not installed                                           20002
//     ServiceUnknown, NameHasNoOwner, NoServer, Disconnected,
//     NoReply, Timeout, TimedOut                              20001 NetworkManager is not running
//                                                                  (or does not answer)
//     UnknownConnection                                       623
//   anything else (a reason or error this table does not name) 20003
DWORD NmVpnFailureCode(unsigned reason) {
    switch (static_cast<NmVpnReason>(reason)) {
    case NmVpnReason::UserDisconnected:
        return DIALUP_ERROR_USER_DISCONNECTION;
    case NmVpnReason::ConnectTimeout:
        return 619;
    case NmVpnReason::ServiceStartTimeout:
        return DIALUP_ERROR_NM_SERVICE_START_TIMEOUT;
    case NmVpnReason::ServiceStartFailed:
        return DIALUP_ERROR_NAME_NOT_RESOLVED;
    case NmVpnReason::NoSecrets:
    case NmVpnReason::LoginFailed:
        return DIALUP_ERROR_AUTHENTICATION_FAILURE;
    case NmVpnReason::ConnectionRemoved:
        return DIALUP_ERROR_CANNOT_FIND_ENTRY;
    case NmVpnReason::IpConfigInvalid:
        return DIALUP_ERROR_PROTOCOL;
    case NmVpnReason::Unknown:
    case NmVpnReason::None:
    case NmVpnReason::DeviceDisconnected:
    case NmVpnReason::ServiceStopped:
    case NmVpnReason::DependencyFailed:
    case NmVpnReason::DeviceRealizeFailed:
    case NmVpnReason::DeviceRemoved:
        return DIALUP_ERROR_REMOTE_DISCONNECTION;
    }
    return DIALUP_ERROR_NM_UNEXPECTED_ANSWER;
}

DWORD NmDBusErrorCode(const QString& errorName, const QString& errorText) {
    const QString last = errorName.section('.', -1);
    if (last == "PermissionDenied" || last == "AccessDenied" || last == "AuthFailed" ||
        last == "InteractiveAuthorizationRequired")
        return DIALUP_ERROR_ACCESS_DENIED;
    if (last == "ConnectionAlreadyActive")
        return DIALUP_ERROR_ALREADY_DIALING;
    if (last == "MissingPlugin" || errorText.contains("not installed", Qt::CaseInsensitive))
        return DIALUP_ERROR_NM_PLUGIN_MISSING;
    if (errorName.startsWith("org.freedesktop.DBus.Error.") &&
        (last == "ServiceUnknown" || last == "NameHasNoOwner" || last == "NoServer" ||
         last == "Disconnected" || last == "NoReply" || last == "Timeout" || last == "TimedOut"))
        return DIALUP_ERROR_NM_NOT_RUNNING;
    if (last == "UnknownConnection")
        return DIALUP_ERROR_CANNOT_FIND_ENTRY;
    return DIALUP_ERROR_NM_UNEXPECTED_ANSWER;
}

QString NmVpnStateText(unsigned state) {
    switch (static_cast<NmVpnState>(state)) {
    case NmVpnState::Unknown:
        return QStringLiteral("unknown");
    case NmVpnState::Prepare:
        return QStringLiteral("preparing");
    case NmVpnState::NeedAuth:
        return QStringLiteral("waiting for secrets");
    case NmVpnState::Connect:
        return QStringLiteral("connecting");
    case NmVpnState::IpConfigGet:
        return QStringLiteral("getting the IP configuration");
    case NmVpnState::Activated:
        return QStringLiteral("activated");
    case NmVpnState::Failed:
        return QStringLiteral("failed");
    case NmVpnState::Disconnected:
        return QStringLiteral("disconnected");
    }
    return QStringLiteral("state %1").arg(state);
}

QString NmVpnReasonText(unsigned reason) {
    switch (static_cast<NmVpnReason>(reason)) {
    case NmVpnReason::Unknown:
        return QStringLiteral("unknown reason");
    case NmVpnReason::None:
        return QStringLiteral("no reason given");
    case NmVpnReason::UserDisconnected:
        return QStringLiteral("disconnected by the user");
    case NmVpnReason::DeviceDisconnected:
        return QStringLiteral("the underlying network device disconnected");
    case NmVpnReason::ServiceStopped:
        return QStringLiteral("the VPN service stopped");
    case NmVpnReason::IpConfigInvalid:
        return QStringLiteral("the IP configuration was invalid");
    case NmVpnReason::ConnectTimeout:
        return QStringLiteral("the connection attempt timed out");
    case NmVpnReason::ServiceStartTimeout:
        return QStringLiteral("the VPN service did not start in time");
    case NmVpnReason::ServiceStartFailed:
        return QStringLiteral("the VPN service failed to start");
    case NmVpnReason::NoSecrets:
        return QStringLiteral("no valid secrets were available");
    case NmVpnReason::LoginFailed:
        return QStringLiteral("the login failed");
    case NmVpnReason::ConnectionRemoved:
        return QStringLiteral("the connection was removed");
    case NmVpnReason::DependencyFailed:
        return QStringLiteral("a connection it depends on failed");
    case NmVpnReason::DeviceRealizeFailed:
        return QStringLiteral("the device could not be created");
    case NmVpnReason::DeviceRemoved:
        return QStringLiteral("the device was removed");
    }
    return QStringLiteral("reason %1").arg(reason);
}
