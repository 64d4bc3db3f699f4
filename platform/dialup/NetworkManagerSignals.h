#pragma once

// The receiver of NetworkManager's state signals (a VPN connection's and an active connection's
// state) and of its leaving the bus. It lives on the backend's bus thread, whose event loop is
// where Qt delivers them.
#include <QDBusMessage>
#include <QObject>
#include <QString>

#include <functional>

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
