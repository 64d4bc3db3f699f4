#include "platform/dialup/NetworkManagerSecretAgent.h"

#include "platform/dialup/DialUpLog.h"
#include "platform/dialup/NetworkManagerDialUpImpl.h"

#include <QDBusConnectionInterface>

using namespace nmbus;

namespace {

const QString AGENT_IDENTIFIER = QStringLiteral("dialup.agent");
// GetSecrets: the secrets given before were wrong. Answering the same again would only repeat the
// refusal, so the agent says it has none and the dial fails as refused credentials.
constexpr uint GET_SECRETS_REQUEST_NEW = 0x2;

} // namespace

NmSettings NmSecretAgent::GetSecrets(const NmSettings&, const QDBusObjectPath& path, const QString& setting,
                                     const QStringList&, uint flags) {
    // Only NetworkManager may have the password: on the system bus any peer can call an agent.
    const QString caller = message().service();
    const QString owner = connection().interface()->serviceOwner(kService).value();
    NmStringMap secrets;
    if (caller.isEmpty() || caller != owner || setting != QLatin1String("vpn") ||
        (flags & GET_SECRETS_REQUEST_NEW) || !m_lookup(path.path(), secrets)) {
        sendErrorReply(QStringLiteral("org.freedesktop.NetworkManager.SecretAgent.NoSecrets"),
                       QStringLiteral("no secrets for this connection"));
        return {};
    }
    QVariantMap vpn;
    vpn[QStringLiteral("secrets")] = QVariant::fromValue(secrets);
    NmSettings answer;
    answer[QStringLiteral("vpn")] = vpn;
    return answer;
}

void NmSecretAgent::CancelGetSecrets(const QDBusObjectPath&, const QString&) {}

void NmSecretAgent::SaveSecrets(const NmSettings&, const QDBusObjectPath&) {
    // This agent keeps nothing: the password travels with each dial only.
}

void NmSecretAgent::DeleteSecrets(const NmSettings&, const QDBusObjectPath&) {}

// ---- its registration for a dial ----------------------------------------------------------------

DWORD NetworkManagerDialUp::Impl::RegisterAgent() {
    {
        std::lock_guard lock(mutex);
        if (agentUsers++ > 0)
            return DIALUP_SUCCESS;
    }
    Reply r =
        Call(Bus(), kAgentManagerPath, kAgentManagerInterface, QStringLiteral("RegisterWithCapabilities"),
             {AGENT_IDENTIFIER, QVariant::fromValue(uint(0))});
    if (r.ok)
        return DIALUP_SUCCESS;
    {
        std::lock_guard lock(mutex);
        --agentUsers;
    }
    return Failed(QStringLiteral("registering the secret agent failed"), r);
}

void NetworkManagerDialUp::Impl::UnregisterAgent() {
    {
        std::lock_guard lock(mutex);
        if (--agentUsers > 0)
            return;
    }
    Reply r = Call(Bus(), kAgentManagerPath, kAgentManagerInterface, QStringLiteral("Unregister"));
    if (!r.ok && !r.errorName.endsWith(QLatin1String("NotRegistered")))
        DialUpLog(QStringLiteral("NetworkManager: unregistering the secret agent failed: %1")
                      .arg(DescribeError(r)));
}
