#pragma once

// What the NetworkManager backend writes and how it reads NetworkManager's answers, as pure
// functions: the connection profile of an entry, and the table from NetworkManager's failures to
// dial-up codes.
#include "platform/dialup/DialUp.h"
#include "platform/dialup/NetworkManagerNames.h"

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

// NetworkManager's settings dictionary (a{sa{sv}}), a string map (a{ss}, the VPN data and
// secrets) and a list of dictionaries (aa{sv}, an IP configuration's AddressData).
using NmSettings = QMap<QString, QVariantMap>;
using NmStringMap = QMap<QString, QString>;
using NmVariantMapList = QList<QVariantMap>;
Q_DECLARE_METATYPE(NmSettings)
Q_DECLARE_METATYPE(NmStringMap)
Q_DECLARE_METATYPE(NmVariantMapList)

// Makes the three types above known to Qt's D-Bus marshalling; idempotent and thread-safe.
void RegisterNetworkManagerTypes();

inline constexpr const char* NM_L2TP_SERVICE_TYPE = nmnames::kL2tpServiceType;

// Codes of this backend for failures the platform's own dial-up has no number for.
constexpr DWORD DIALUP_ERROR_NM_NOT_RUNNING = 20001;       // NetworkManager is not on the bus
constexpr DWORD DIALUP_ERROR_NM_PLUGIN_MISSING = 20002;    // the L2TP plugin is not installed
constexpr DWORD DIALUP_ERROR_NM_UNEXPECTED_ANSWER = 20003; // an answer the table below does not name
constexpr DWORD DIALUP_ERROR_NM_SERVICE_START_TIMEOUT = 20004; // the plugin did not start in NetworkManager's time

// The IPsec proposals offered to the gateway, in the IPsec daemon's syntax (cipher-integrity-group
// for phase 1, cipher-integrity for phase 2). The plugin's own defaults offer only SHA-1 in phase 2,
// which a gateway set up for AES with SHA-256 refuses; so the modern proposals come first and the
// ones older gateways use follow, 3DES last. No "!" at the end: that strict marker belongs to one
// IPsec daemon's syntax only, and without it the daemon may add its own defaults after these.
inline constexpr char NM_L2TP_IPSEC_IKE_PROPOSALS[] =
    "aes256-sha2_256-modp2048,aes128-sha2_256-modp2048,aes256-sha1-modp2048,aes128-sha1-modp2048,"
    "aes256-sha2_256-modp1024,aes128-sha2_256-modp1024,aes256-sha1-modp1024,aes128-sha1-modp1024,"
    "3des-sha1-modp2048,3des-sha1-modp1024";
inline constexpr char NM_L2TP_IPSEC_ESP_PROPOSALS[] = "aes256-sha2_256,aes128-sha2_256,aes256-sha1,aes128-sha1,3des-sha1";

// The plugin checks the link with LCP echo requests; this many seconds between them.
constexpr int NM_LCP_ECHO_INTERVAL_SECONDS = 5;

// The profile of an entry as NetworkManager's L2TP plugin (Debian 12: 1.20.8) takes it. The
// plugin refuses a profile with a key it does not know, so only its core keys are written:
//   vpn.data     gateway, user (when known), ipsec-enabled, ipsec-psk-flags 1 (agent-owned: the
//                key is asked of the dial's secret agent, never written to disk), ipsec-ike and
//                ipsec-esp (the proposals above), password-flags 2
//                (never stored: asked of an agent at each dial), refuse-pap (no clear-text
//                password), require-mppe only when encryption is required, lcp-echo-interval and
//                lcp-echo-failure (the outage time);
//   no secrets   the agent hands the key over as "0s" and its base64, so a key that itself begins
//                with "0s" is not read as base64 by the plugin;
//   ipv4         method auto, route-metric (the explicit metric), never-default unless the
//                entry asks for the remote default gateway; when the tunnel carries all traffic,
//                dns-priority -50 and dns-search "~." (its name servers first, for every domain);
//   connection   id (the entry name), uuid, type vpn, autoconnect off, permissions: only
//                localUser may see and activate it.
// A port in the phone number is dropped: the plugin takes a host only.
NmSettings BuildNetworkManagerProfile(const DialUpEntry& entry, const QString& userName, const QString& uuid,
                                      const QString& localUser);

// The gateway as the plugin takes it: the phone number without a ":port" suffix.
QString NetworkManagerGateway(const QString& phoneNumber);

// NetworkManager's VPN connection states (VpnStateChanged) and reasons, as it numbers them.
enum class NmVpnState : unsigned {
    Unknown = 0,
    Prepare = 1,
    NeedAuth = 2,
    Connect = 3,
    IpConfigGet = 4,
    Activated = 5,
    Failed = 6,
    Disconnected = 7,
};

enum class NmVpnReason : unsigned {
    Unknown = 0,
    None = 1,
    UserDisconnected = 2,
    DeviceDisconnected = 3,
    ServiceStopped = 4,
    IpConfigInvalid = 5,
    ConnectTimeout = 6,
    ServiceStartTimeout = 7,
    ServiceStartFailed = 8,
    NoSecrets = 9,
    LoginFailed = 10,
    ConnectionRemoved = 11,
    DependencyFailed = 12,
    DeviceRealizeFailed = 13,
    DeviceRemoved = 14,
};

// The table from NetworkManager's failures to dial codes (documented in the .cpp file).
DWORD NmVpnFailureCode(unsigned reason);
DWORD NmDBusErrorCode(const QString& errorName, const QString& errorText);

// Words for the log.
QString NmVpnStateText(unsigned state);
QString NmVpnReasonText(unsigned reason);
