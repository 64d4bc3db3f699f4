#pragma once

// The dial's secret agent on NetworkManager's bus: it answers NetworkManager's request for a
// profile's VPN secrets (the password and the pre-shared key of the dial under way), to
// NetworkManager only. It lives on the backend's bus thread, whose event loop is where Qt delivers
// its calls (the dialing worker is blocked meanwhile); the backend registers it with the agent
// manager for the time of each dial.
#include "platform/dialup/NetworkManagerProfile.h"

#include <QDBusContext>
#include <QDBusObjectPath>
#include <QObject>
#include <QStringList>

#include <functional>

class NmSecretAgent : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager.SecretAgent")

public:
    // Fills the VPN secrets for a profile's request, or returns false when this agent has none
    // for it.
    using Lookup = std::function<bool(const QString& profilePath, NmStringMap& secrets)>;
    explicit NmSecretAgent(Lookup lookup) : m_lookup(std::move(lookup)) {}

public slots:
    NmSettings GetSecrets(const NmSettings& connection, const QDBusObjectPath& path, const QString& setting,
                          const QStringList& hints, uint flags);
    void CancelGetSecrets(const QDBusObjectPath& path, const QString& setting);
    void SaveSecrets(const NmSettings& connection, const QDBusObjectPath& path);
    void DeleteSecrets(const NmSettings& connection, const QDBusObjectPath& path);

private:
    Lookup m_lookup;
};
