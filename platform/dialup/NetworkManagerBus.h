#pragma once

// The NetworkManager backend's objects on the bus: the secret agent and the receiver of the state
// signals. Both live on the backend's bus thread, whose event loop is where Qt delivers their calls
// and signals (the dialing worker is blocked meanwhile).
#include "platform/dialup/NetworkManagerProfile.h"

#include <QDBusContext>
#include <QDBusMessage>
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

class NmSignalSink : public QObject {
    Q_OBJECT

public:
    // The VPN state of an active connection changed (the active connection's own state is
    // reported in VPN terms: deactivated as disconnected).
    using OnState = std::function<void(const QString& activePath, unsigned state, unsigned reason)>;
    using OnVanished = std::function<void()>;
    NmSignalSink(OnState onState, OnVanished onVanished)
        : m_onState(std::move(onState)), m_onVanished(std::move(onVanished)) {}

public slots:
    void VpnStateChanged(uint state, uint reason, const QDBusMessage& message);
    void ActiveStateChanged(uint state, uint reason, const QDBusMessage& message);
    void ServiceUnregistered(const QString& service);

private:
    OnState m_onState;
    OnVanished m_onVanished;
};
