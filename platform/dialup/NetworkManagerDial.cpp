// The dial's state: a dial's way from the profile to NetworkManager's verdict (activation, the state
// signals, the waits for NetworkManager and its plugin), and the ending of connections left behind.
#include "platform/dialup/NetworkManagerDialUpImpl.h"

#include "platform/dialup/DialUpLog.h"
#include "platform/time/Clock.h"
#include "platform/time/WorkerThread.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>

#include <netdb.h>

using namespace nmbus;

namespace {

constexpr std::size_t EARLY_STATES_KEPT = 32;
// How long a dial waits for NetworkManager to come back on the bus (it restarts), and for a
// connection of the profile that was left behind to end.
constexpr std::int64_t NM_RETURN_WAIT_MS = 30000;
constexpr std::int64_t STALE_END_WAIT_MS = 10000;
// How long a dial waits for the VPN plugin of a connection this backend ended to leave the bus.
constexpr std::int64_t PLUGIN_EXIT_WAIT_MS = 10000;

// Whether a host name or address resolves (blocks on the resolver: for the dial's worker only).
bool NameResolves(const QString& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const bool resolves = ::getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &found) == 0 && found;
    if (found)
        ::freeaddrinfo(found);
    return resolves;
}

bool HungUp(DialRecord& rec) {
    std::lock_guard lock(rec.mutex);
    return rec.hungUp;
}

} // namespace

// The record of a connection handle (null when the handle names none), forgotten when `forget`.
std::shared_ptr<DialRecord> NetworkManagerDialUp::Impl::FindRecord(DialConnection connection, bool forget) {
    std::lock_guard lock(mutex);
    auto it = records.find(connection);
    if (it == records.end())
        return nullptr;
    std::shared_ptr<DialRecord> rec = it->second;
    if (forget)
        records.erase(it);
    return rec;
}

std::shared_ptr<DialRecord> NetworkManagerDialUp::Impl::RecordByPath(const QString& path) {
    for (auto& [id, rec] : records) {
        std::lock_guard lock(rec->mutex);
        if (rec->activePath == path)
            return rec;
    }
    return nullptr;
}

// Bus thread: a state signal for an active connection.
void NetworkManagerDialUp::Impl::OnState(const QString& path, unsigned state, unsigned reason) {
    std::shared_ptr<DialRecord> rec;
    {
        std::lock_guard lock(mutex);
        rec = RecordByPath(path);
        if (!rec) {
            earlyStates.emplace_back(path, std::make_pair(state, reason));
            while (earlyStates.size() > EARLY_STATES_KEPT)
                earlyStates.pop_front();
            return;
        }
    }
    ApplyState(*rec, state, reason);
}

void NetworkManagerDialUp::Impl::ApplyState(DialRecord& rec, unsigned state, unsigned reason) {
    std::lock_guard lock(rec.mutex);
    const auto s = static_cast<NmVpnState>(state);
    if (s == NmVpnState::Activated && !rec.finished) {
        rec.finished = true;
        rec.result = DIALUP_SUCCESS;
    } else if (s == NmVpnState::Failed || s == NmVpnState::Disconnected) {
        rec.ended = true;
        if (!rec.finished) {
            rec.finished = true;
            rec.result = NmVpnFailureCode(reason);
            rec.why = QStringLiteral("the VPN connection %1: %2")
                          .arg(NmVpnStateText(state), NmVpnReasonText(reason));
        }
    }
    rec.cv.notify_all();
}

// Bus thread: NetworkManager left the bus. Every dial and connection ends.
void NetworkManagerDialUp::Impl::OnVanished() {
    std::lock_guard lock(mutex);
    for (auto& [id, rec] : records) {
        std::lock_guard recLock(rec->mutex);
        rec->ended = true;
        if (!rec->finished) {
            rec->finished = true;
            rec->result = DIALUP_ERROR_NM_NOT_RUNNING;
            rec->why = QStringLiteral("NetworkManager left the bus");
        }
        rec->cv.notify_all();
    }
}

// Bus thread: the answer to ActivateConnection.
void NetworkManagerDialUp::Impl::OnActivated(const std::shared_ptr<DialRecord>& rec, const Reply& reply) {
    if (!reply.ok) {
        std::lock_guard lock(rec->mutex);
        if (!rec->finished) {
            rec->finished = true;
            rec->result = NmDBusErrorCode(reply.errorName, reply.errorText);
            rec->why = QStringLiteral("activating the profile failed: %1").arg(DescribeError(reply));
        }
        rec->ended = true;
        rec->cv.notify_all();
        return;
    }
    const QString path = reply.args.isEmpty() ? QString() : ObjectPathOf(reply.args.first());
    std::vector<std::pair<unsigned, unsigned>> early;
    bool hungUp = false;
    {
        std::lock_guard lock(mutex);
        std::lock_guard recLock(rec->mutex);
        rec->activePath = path;
        hungUp = rec->hungUp;
        for (auto it = earlyStates.begin(); it != earlyStates.end();) {
            if (it->first == path) {
                early.push_back(it->second);
                it = earlyStates.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto [state, reason] : early)
        ApplyState(*rec, state, reason);
    if (hungUp)
        Deactivate(path);
}

// Asks NetworkManager to end an active connection without waiting for its answer.
void NetworkManagerDialUp::Impl::Deactivate(const QString& activePath) {
    if (activePath.isEmpty())
        return;
    QDBusMessage msg =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("DeactivateConnection"));
    msg.setArguments({QVariant::fromValue(QDBusObjectPath(activePath))});
    Bus().send(msg);
}

// The active connections of a profile, and whether one of them is a dial of this backend.
QStringList NetworkManagerDialUp::Impl::ActiveConnectionsOf(const QString& profilePath,
                                                            bool* oursActivating) {
    const QVariant actives = GetProperty(Bus(), kPath, kInterface, QStringLiteral("ActiveConnections"));
    const QList<QDBusObjectPath> paths = qdbus_cast<QList<QDBusObjectPath>>(actives);
    QStringList found;
    for (const QDBusObjectPath& p : paths) {
        if (ObjectPathOf(GetProperty(Bus(), p.path(), kActiveInterface, QStringLiteral("Connection"))) !=
            profilePath)
            continue;
        bool ours = false;
        {
            std::lock_guard lock(mutex);
            ours = RecordByPath(p.path()) != nullptr;
        }
        if (!ours)
            found << p.path();
        else if (oursActivating &&
                 GetProperty(Bus(), p.path(), kActiveInterface, QStringLiteral("State")).toUInt() ==
                     kActiveActivating)
            *oursActivating = true;
    }
    return found;
}

// Ends what a client that is gone left up on the profile (a killed client's tunnel, or one this
// client could not hang up while NetworkManager was away): NetworkManager would otherwise refuse
// the activation as already active. Waits, bounded, until those connections are gone; `stop`
// ends the wait early (a dial hung up meanwhile). A dial of this backend still activating is
// not touched: the caller reports it as already dialing.
bool NetworkManagerDialUp::Impl::EndConnectionsLeftBehind(const QString& name, const QString& profilePath,
                                                          bool& oursActivating,
                                                          const std::function<bool()>& stop) {
    const QStringList stale = ActiveConnectionsOf(profilePath, &oursActivating);
    if (stale.isEmpty())
        return true;
    for (const QString& path : stale) {
        DialUpLog(
            QStringLiteral("NetworkManager: ending the connection %1 of \"%2\" left behind").arg(path, name));
        Deactivate(path);
    }
    // A VPN plugin may take seconds to tear its tunnel down; a dial hung up meanwhile (the
    // window closing, the program ending) does not wait for it.
    return WaitUntil(
        [&] {
            const QStringList left = ActiveConnectionsOf(profilePath);
            for (const QString& path : stale)
                if (left.contains(path))
                    return false;
            return true;
        },
        STALE_END_WAIT_MS, stop);
}

// After this backend ended a connection: waits, bounded, until the VPN plugin has left the bus,
// so that NetworkManager starts a fresh one for the next activation. False when it stayed (a
// plugin kept for another connection, say) or the dial was hung up meanwhile.
bool NetworkManagerDialUp::Impl::WaitForPluginToLeave(DialRecord& rec) {
    {
        std::lock_guard lock(mutex);
        if (!pluginMayLinger)
            return true;
        pluginMayLinger = false;
    }
    return WaitForName(Bus(), QString::fromLatin1(NM_L2TP_SERVICE_TYPE), false, PLUGIN_EXIT_WAIT_MS,
                       [&] { return HungUp(rec); });
}

// NetworkManager restarts: a dial that finds it away waits, bounded, for its name on the bus.
// False when it does not come back in time, or the dial is hung up meanwhile.
// NetworkManager back on the bus and serving its settings: a starting NetworkManager takes its
// name before it publishes its objects, so a profile written at once meets "no such object".
bool NetworkManagerDialUp::Impl::WaitForNetworkManager(DialRecord& rec) {
    const auto serving = [&] {
        if (!NameOnBus(Bus(), kService))
            return false;
        const Reply listed = Call(Bus(), kSettingsPath, kSettingsInterface, QStringLiteral("ListConnections"));
        return listed.ok || !(listed.errorName.endsWith(QLatin1String("UnknownObject")) ||
                              listed.errorName.endsWith(QLatin1String("UnknownMethod")) ||
                              listed.errorName.endsWith(QLatin1String("ServiceUnknown")));
    };
    return WaitUntil(serving, NM_RETURN_WAIT_MS, [&] { return HungUp(rec); }, [] {
        DialUpLog(QStringLiteral("NetworkManager: not on the bus; waiting up to %1 s for it").arg(NM_RETURN_WAIT_MS / 1000));
    });
}

void NetworkManagerDialUp::Impl::StartEndingLeftBehind(const QString& name) {
    std::lock_guard lock(mutex);
    if (leftBehindStarted)
        return; // once per backend
    leftBehindStarted = true;
    leftBehindPending = true;
    // A worker like the windows' ones: the program's end waits for it as for them, instead of
    // tearing the bus down under it. The backend's end waits until it is done.
    const bool started = WorkerThread::Start([this, name] {
                             EndLeftBehindAtStart(name);
                             std::lock_guard done(mutex);
                             leftBehindPending = false;
                             leftBehindDone.notify_all();
                         }) != nullptr;
    if (!started)
        leftBehindPending = false; // the next dial ends what it finds itself
}

void NetworkManagerDialUp::Impl::WaitForLeftBehind(DialRecord& rec) {
    // Lock order: `mutex`, then the record's (HungUp); HangUp notifies under `mutex`.
    std::unique_lock lock(mutex);
    leftBehindDone.wait(lock, [&] { return !leftBehindPending || HungUp(rec); });
}

// A killed earlier run may have left its tunnel up on the entry's profile: it ends now, so it
// outlives its program no longer than this start. Without NetworkManager there is nothing to
// end; a dial ends what it finds once NetworkManager is back.
void NetworkManagerDialUp::Impl::EndLeftBehindAtStart(const QString& name) {
    QString why;
    if (!EnsureBus(why) || !NameOnBus(Bus(), kService))
        return;
    QString profilePath;
    QString uuid;
    bool storedKey = false;
    const Reply found = FindProfile(name, profilePath, uuid, storedKey);
    if (!found.ok) {
        Failed(QStringLiteral("looking for the profile \"%1\" failed").arg(name), found);
        return;
    }
    if (profilePath.isEmpty() || !LocalUsersAlone(profilePath))
        return;
    bool oursActivating = false;
    if (!EndConnectionsLeftBehind(name, profilePath, oursActivating, [] { return false; }))
        DialUpLog(QStringLiteral("NetworkManager: a connection of \"%1\" left behind did not end").arg(name));
}

DWORD NetworkManagerDialUp::Impl::Dial(const DialUpParams& params, const std::shared_ptr<DialRecord>& rec) {
    const QString name = params.entryName;
    const auto hungUp = [&] { return HungUp(*rec); };
    WaitForLeftBehind(*rec);
    if (hungUp())
        return DIALUP_ERROR_USER_DISCONNECTION;
    QString why;
    bool known = false;
    bool userChanged = false;
    if (!EnsureBus(why)) {
        DialUpLog(QStringLiteral("NetworkManager: dialing \"%1\" failed: %2").arg(name, why));
        return DIALUP_ERROR_NM_NOT_RUNNING;
    }
    if (!WaitForNetworkManager(*rec)) {
        DialUpLog(
            QStringLiteral("NetworkManager: dialing \"%1\" failed: NetworkManager is not running").arg(name));
        return DIALUP_ERROR_NM_NOT_RUNNING;
    }
    {
        std::lock_guard lock(mutex);
        auto it = entries.find(name);
        known = it != entries.end();
        if (known) {
            userChanged = it->second.userName != params.userName || it->second.profilePath.isEmpty() ||
                          it->second.unwritten;
            it->second.userName = params.userName;
        }
    }
    QString profilePath;
    if (known) {
        // The plugin reads the user name from the profile: write it when it changed.
        if (userChanged) {
            const DWORD written = WriteProfile(name);
            if (written != DIALUP_SUCCESS)
                return written;
        }
        std::lock_guard lock(mutex);
        profilePath = entries[name].profilePath;
    } else {
        // An entry written by an earlier run: dial the profile as it stands.
        QString uuid;
        bool storedKey = false;
        Reply found = FindProfile(name, profilePath, uuid, storedKey);
        if (!found.ok)
            return Failed(QStringLiteral("looking for the profile \"%1\" failed").arg(name), found);
    }
    if (profilePath.isEmpty()) {
        DialUpLog(QStringLiteral("NetworkManager: there is no profile named \"%1\"").arg(name));
        return DIALUP_ERROR_CANNOT_FIND_ENTRY;
    }
    {
        std::lock_guard lock(rec->mutex);
        rec->profilePath = profilePath;
        if (rec->hungUp)
            return DIALUP_ERROR_USER_DISCONNECTION;
    }
    bool oursActivating = false;
    const bool cleared = EndConnectionsLeftBehind(name, profilePath, oursActivating, hungUp);
    if (hungUp())
        return DIALUP_ERROR_USER_DISCONNECTION;
    if (oursActivating) {
        DialUpLog(QStringLiteral("NetworkManager: the profile \"%1\" is already activating").arg(name));
        return DIALUP_ERROR_ALREADY_DIALING;
    }
    if (!cleared)
        DialUpLog(QStringLiteral("NetworkManager: a connection of \"%1\" left behind did not end").arg(name));
    if (!WaitForPluginToLeave(*rec)) {
        std::lock_guard lock(rec->mutex);
        if (rec->hungUp)
            return DIALUP_ERROR_USER_DISCONNECTION;
        DialUpLog(QStringLiteral("NetworkManager: the VPN plugin of the connection ended before is still "
                                 "on the bus; dialing \"%1\" anyway")
                      .arg(name));
    }
    // Each step above may take a while (a call NetworkManager is slow to answer): a dial hung up
    // meanwhile does not activate.
    if (hungUp())
        return DIALUP_ERROR_USER_DISCONNECTION;

    QString gateway; // unknown for a profile an earlier run wrote
    {
        std::lock_guard lock(mutex);
        if (entries.count(name))
            gateway = NetworkManagerGateway(entries[name].entry.phoneNumber);
        NmStringMap secrets;
        secrets[QStringLiteral("password")] = params.password;
        const QString psk = entries.count(name) ? entries[name].psk : QString();
        if (!psk.isEmpty())
            secrets[QStringLiteral("ipsec-psk")] =
                QStringLiteral("0s") + QString::fromLatin1(psk.toUtf8().toBase64());
        agentSecrets[profilePath] = secrets;
    }
    DWORD result = RegisterAgent();
    if (result == DIALUP_SUCCESS) {
        result = Activate(rec, profilePath, gateway);
        UnregisterAgent();
    }
    std::lock_guard lock(mutex);
    agentSecrets.erase(profilePath);
    return result;
}

DWORD NetworkManagerDialUp::Impl::Activate(const std::shared_ptr<DialRecord>& rec, const QString& profilePath,
                                           const QString& gateway) {
    std::shared_ptr<BusReach> r = reach;
    QDBusMessage msg =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("ActivateConnection"));
    msg.setArguments({QVariant::fromValue(QDBusObjectPath(profilePath)),
                      QVariant::fromValue(QDBusObjectPath(QStringLiteral("/"))),
                      QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")))});
    QDBusConnection bus = Bus();
    NmSignalSink* s = nullptr;
    {
        std::lock_guard lock(busMutex);
        s = sink;
    }
    if (!s)
        return DIALUP_ERROR_NM_NOT_RUNNING;
    // Sent from the bus thread, whose loop then gets the answer in order with the signals.
    QMetaObject::invokeMethod(
        s,
        [r, rec, msg, bus, s]() {
            QDBusPendingCall call = bus.asyncCall(msg, static_cast<int>(DIAL_LIMIT_MS));
            auto* watcher = new QDBusPendingCallWatcher(call, s);
            QObject::connect(watcher, &QDBusPendingCallWatcher::finished, s,
                             [r, rec](QDBusPendingCallWatcher* w) {
                                 w->deleteLater();
                                 const QDBusMessage answer = w->reply();
                                 Reply reply;
                                 reply.ok = answer.type() == QDBusMessage::ReplyMessage;
                                 reply.args = answer.arguments();
                                 reply.errorName = answer.errorName();
                                 reply.errorText = answer.errorMessage();
                                 WithBackend(r, [&](Impl& self) { self.OnActivated(rec, reply); });
                             });
        },
        Qt::QueuedConnection);

    std::unique_lock lock(rec->mutex);
    const bool decided = GetClock().WaitFor(lock, rec->cv, DIAL_LIMIT_MS, [&] { return rec->finished; });
    if (!decided) {
        rec->finished = true;
        rec->result = 619;
        rec->why = QStringLiteral("no verdict from NetworkManager within %1 s").arg(DIAL_LIMIT_MS / 1000);
    }
    DWORD result = rec->result;
    const QString why = rec->why;
    const QString active = rec->activePath;
    const bool leftBehind = result != DIALUP_SUCCESS && !rec->ended;
    lock.unlock();
    // The plugin failing to start is a gateway whose name does not resolve, or else the IPsec
    // negotiation failing (a wrong key, or no answer to it): tell the two apart, so a wrong
    // key is not reported as a name that did not resolve.
    if (result == DIALUP_ERROR_NAME_NOT_RESOLVED && !gateway.isEmpty() && NameResolves(gateway))
        result = DIALUP_ERROR_SECURITY_NEGOTIATION;
    if (leftBehind)
        Deactivate(active); // a failed dial leaves nothing behind
    if (result != DIALUP_SUCCESS && result != DIALUP_ERROR_USER_DISCONNECTION)
        DialUpLog(QStringLiteral("NetworkManager: dialing \"%1\" failed: %2 (code %3)")
                      .arg(rec->entryName, why)
                      .arg(result));
    return result;
}
