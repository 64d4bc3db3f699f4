#pragma once

// NetworkManager's names on D-Bus: its service, object paths and interfaces, as the dial-up
// backend and the route helper both use them. Header-only and Qt Core alone, so the route helper,
// which links no more than Qt Core and Qt DBus, takes them from here too.
#include <QString>

namespace nmnames {

inline const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
inline const QString kPath = QStringLiteral("/org/freedesktop/NetworkManager");
inline const QString kInterface = QStringLiteral("org.freedesktop.NetworkManager");
inline const QString kSettingsPath = QStringLiteral("/org/freedesktop/NetworkManager/Settings");
inline const QString kSettingsInterface = QStringLiteral("org.freedesktop.NetworkManager.Settings");
inline const QString kConnectionInterface =
    QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");
inline const QString kAgentManagerPath = QStringLiteral("/org/freedesktop/NetworkManager/AgentManager");
inline const QString kAgentManagerInterface = QStringLiteral("org.freedesktop.NetworkManager.AgentManager");
inline const QString kAgentPath = QStringLiteral("/org/freedesktop/NetworkManager/SecretAgent");
inline const QString kActiveInterface = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
inline const QString kVpnInterface = QStringLiteral("org.freedesktop.NetworkManager.VPN.Connection");
inline const QString kIp4Interface = QStringLiteral("org.freedesktop.NetworkManager.IP4Config");
inline const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// The L2TP plugin's service type, the vpn.service-type of the client's profiles.
inline constexpr char kL2tpServiceType[] = "org.freedesktop.NetworkManager.l2tp";

// An active connection's state (Connection.Active's State property and StateChanged signal).
constexpr unsigned kActiveActivating = 1;
constexpr unsigned kActiveDeactivated = 4;

} // namespace nmnames
