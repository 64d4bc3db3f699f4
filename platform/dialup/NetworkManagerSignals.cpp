#include "platform/dialup/NetworkManagerSignals.h"

#include "platform/dialup/NetworkManagerNames.h"
#include "platform/dialup/NetworkManagerProfile.h"

using namespace nmnames;

void NmSignalSink::VpnStateChanged(uint state, uint reason, const QDBusMessage& message) {
    m_onState(message.path(), state, reason);
}

void NmSignalSink::ActiveStateChanged(uint state, uint reason, const QDBusMessage& message) {
    // An activation that fails before the VPN service runs (no plugin, a dependency) ends only
    // the active connection; its reasons are numbered as the VPN's.
    if (state == kActiveDeactivated)
        m_onState(message.path(), static_cast<unsigned>(NmVpnState::Disconnected), reason);
}

void NmSignalSink::ServiceUnregistered(const QString&) {
    m_onVanished();
}
