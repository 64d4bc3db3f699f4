#include "platform/dialup/NetworkManagerDialUp.h"

#include "platform/Seams.h"
#include "platform/dialup/DialUpLog.h"
#include "platform/dialup/NetworkManagerBus.h"
#include "platform/dialup/NetworkManagerProfile.h"
#include "platform/time/Clock.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QThread>
#include <QUuid>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace {

const QString NM_SERVICE = QStringLiteral("org.freedesktop.NetworkManager");
const QString NM_PATH = QStringLiteral("/org/freedesktop/NetworkManager");
const QString NM_IFACE = QStringLiteral("org.freedesktop.NetworkManager");
const QString SETTINGS_PATH = QStringLiteral("/org/freedesktop/NetworkManager/Settings");
const QString SETTINGS_IFACE = QStringLiteral("org.freedesktop.NetworkManager.Settings");
const QString CONNECTION_IFACE = QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");
const QString AGENT_MANAGER_PATH = QStringLiteral("/org/freedesktop/NetworkManager/AgentManager");
const QString AGENT_MANAGER_IFACE = QStringLiteral("org.freedesktop.NetworkManager.AgentManager");
const QString AGENT_PATH = QStringLiteral("/org/freedesktop/NetworkManager/SecretAgent");
const QString ACTIVE_IFACE = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString VPN_IFACE = QStringLiteral("org.freedesktop.NetworkManager.VPN.Connection");
const QString IP4_IFACE = QStringLiteral("org.freedesktop.NetworkManager.IP4Config");
const QString PROPS_IFACE = QStringLiteral("org.freedesktop.DBus.Properties");
const QString AGENT_IDENTIFIER = QStringLiteral("dialup.agent");

constexpr int CALL_TIMEOUT_MS = 10000;
// AddConnection2 and Update2: write the profile to disk, and keep NetworkManager from activating
// it by itself.
constexpr uint PROFILE_FLAGS = 0x1 /* TO_DISK */ | 0x20 /* BLOCK_AUTOCONNECT */;
// GetSecrets: the secrets given before were wrong. Answering the same again would only repeat the
// refusal, so the agent says it has none and the dial fails as refused credentials.
constexpr uint GET_SECRETS_REQUEST_NEW = 0x2;
constexpr unsigned ACTIVE_ACTIVATING = 1;
constexpr unsigned ACTIVE_DEACTIVATED = 4;
constexpr std::size_t EARLY_STATES_KEPT = 32;
// How often the waits below look again, on the clock.
constexpr std::int64_t LOOK_AGAIN_MS = 250;
// How long a dial waits for NetworkManager to come back on the bus (it restarts), and for a
// connection of the profile that was left behind to end.
constexpr std::int64_t NM_RETURN_WAIT_MS = 30000;
constexpr std::int64_t STALE_END_WAIT_MS = 10000;
// How long a dial waits for the VPN plugin of a connection this backend ended to leave the bus.
constexpr std::int64_t PLUGIN_EXIT_WAIT_MS = 10000;

struct Reply {
    bool ok = false;
    QList<QVariant> args;
    QString errorName;
    QString errorText;
};

Reply Call(const QDBusConnection& bus, const QString& path, const QString& iface, const QString& method,
           const QList<QVariant>& args = {}, int timeoutMs = CALL_TIMEOUT_MS) {
    QDBusMessage msg = QDBusMessage::createMethodCall(NM_SERVICE, path, iface, method);
    msg.setArguments(args);
    const QDBusMessage answer = bus.call(msg, QDBus::Block, timeoutMs);
    Reply reply;
    if (answer.type() == QDBusMessage::ReplyMessage) {
        reply.ok = true;
        reply.args = answer.arguments();
    } else {
        reply.errorName = answer.errorName();
        reply.errorText = answer.errorMessage();
        if (reply.errorName.isEmpty())
            reply.errorName = QStringLiteral("org.freedesktop.DBus.Error.Disconnected");
    }
    return reply;
}

// A property's value (unwrapped from its variant), or an invalid QVariant with the error in reply.
QVariant GetProperty(const QDBusConnection& bus, const QString& path, const QString& iface,
                     const QString& name, Reply* failure = nullptr) {
    Reply r = Call(bus, path, PROPS_IFACE, QStringLiteral("Get"), {iface, name});
    if (!r.ok || r.args.isEmpty()) {
        if (failure)
            *failure = r;
        return {};
    }
    return r.args.first().value<QDBusVariant>().variant();
}

QString ObjectPathOf(const QVariant& v) {
    return v.value<QDBusObjectPath>().path();
}

QString LocalUserName() {
    const uid_t uid = getuid();
    passwd pw{};
    passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(uid, &pw, buffer, sizeof buffer, &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}

// The first IPv4 address of an IP configuration object, or an empty text.
QString AddressOfIp4Config(const QDBusConnection& bus, const QString& configPath) {
    if (configPath.isEmpty() || configPath == "/")
        return {};
    const QVariant data = GetProperty(bus, configPath, IP4_IFACE, QStringLiteral("AddressData"));
    if (!data.canConvert<QDBusArgument>())
        return {};
    const NmVariantMapList list = qdbus_cast<NmVariantMapList>(data.value<QDBusArgument>());
    for (const QVariantMap& entry : list) {
        const QString address = entry.value(QStringLiteral("address")).toString();
        if (!address.isEmpty())
            return address;
    }
    return {};
}

QDBusConnection ConnectSystemBus(const QString& connectionName) {
    const QString address = CurrentSeams().systemBus;
    return address.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SystemBus, connectionName)
                             : QDBusConnection::connectToBus(address, connectionName);
}

QString DescribeError(const Reply& r) {
    return r.errorText.isEmpty() ? r.errorName : QStringLiteral("%1 (%2)").arg(r.errorText, r.errorName);
}

} // namespace

// ---- the bus objects -------------------------------------------------------------------------

NmSettings NmSecretAgent::GetSecrets(const NmSettings&, const QDBusObjectPath& path, const QString& setting,
                                     const QStringList&, uint flags) {
    // Only NetworkManager may have the password: on the system bus any peer can call an agent.
    const QString caller = message().service();
    const QString owner = connection().interface()->serviceOwner(NM_SERVICE).value();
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

void NmSignalSink::VpnStateChanged(uint state, uint reason, const QDBusMessage& message) {
    m_onState(message.path(), state, reason);
}

void NmSignalSink::ActiveStateChanged(uint state, uint reason, const QDBusMessage& message) {
    // An activation that fails before the VPN service runs (no plugin, a dependency) ends only
    // the active connection; its reasons are numbered as the VPN's.
    if (state == ACTIVE_DEACTIVATED)
        m_onState(message.path(), static_cast<unsigned>(NmVpnState::Disconnected), reason);
}

void NmSignalSink::ServiceUnregistered(const QString&) {
    m_onVanished();
}

// ---- the backend -----------------------------------------------------------------------------

namespace {

struct DialRecord {
    DialConnection id = 0;
    QString entryName;
    QString profilePath;

    std::mutex mutex;
    std::condition_variable cv;
    QString activePath;    // once ActivateConnection answered
    bool finished = false; // the dial's verdict is in `result`
    DWORD result = 0;
    QString why; // NetworkManager's words for a failure
    bool hungUp = false;
    bool ended = false; // the active connection failed, disconnected or was deactivated
    QString address;    // the Ip4Config address, once known
};

struct EntryMemory {
    DialUpEntry entry;
    QString psk;
    QString userName;
    QString uuid;
    QString profilePath;
    // The profile found was written by an earlier version with the key stored by NetworkManager
    // (ipsec-psk-flags 0): the next write takes the stored key away.
    bool storedKeyToClear = false;
    bool unwritten = false; // the last write failed (NetworkManager away): the dial writes it
};

// How the bus thread's handlers reach the backend. The backend clears it, waiting for a handler
// that runs, before it stops the bus thread; so a handler never owns the backend, and the
// backend's end never runs on the bus thread (where stopping the thread would wait on itself).
struct BusReach {
    std::mutex mutex;
    NetworkManagerDialUp::Impl* impl = nullptr;
};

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

template <typename F> bool WithBackend(const std::shared_ptr<BusReach>& reach, F&& f) {
    std::lock_guard lock(reach->mutex);
    if (!reach->impl)
        return false;
    f(*reach->impl);
    return true;
}

} // namespace

struct NetworkManagerDialUp::Impl {
    std::shared_ptr<BusReach> reach = std::make_shared<BusReach>();
    std::mutex mutex; // guards every member below
    std::map<DialConnection, std::shared_ptr<DialRecord>> records;
    std::map<QString, EntryMemory> entries;
    std::map<QString, NmStringMap> agentSecrets; // profile path -> what the agent answers
    std::deque<std::pair<QString, std::pair<unsigned, unsigned>>> earlyStates; // before a path was known
    int agentUsers = 0;
    DialConnection nextId = 0;
    // A connection this backend ended may leave its VPN plugin still shutting down for a moment.
    // NetworkManager hands a new activation to that plugin while it is still on the bus, and the
    // activation then fails when the plugin exits ("recipient disconnected": a redial right after
    // a drop). The next dial therefore waits, bounded, for the plugin to leave first.
    bool pluginMayLinger = false;

    // The bus: one connection of our own (so it can be made again after the bus went away) and a
    // thread whose event loop receives the agent's calls and the signals. Guarded by busMutex,
    // which is never taken with `mutex` held (the bus thread's handlers take `mutex`).
    std::mutex busMutex;
    QString connectionName;
    QThread* thread = nullptr;
    NmSecretAgent* agent = nullptr;
    NmSignalSink* sink = nullptr;

    bool connected = false; // a connection of ours is open (for StopBus)

    // The start's ending of what an earlier run left up (EndLeftBehind), on a thread of its own;
    // a dial waits until it is done (guarded by `mutex`).
    std::thread leftBehindThread;
    bool leftBehindPending = false;
    std::condition_variable leftBehindDone;

    Impl() {
        static std::atomic<int> counter{0};
        connectionName = QStringLiteral("dialup-networkmanager-%1").arg(++counter);
        RegisterNetworkManagerTypes();
        reach->impl = this;
        std::lock_guard lock(LiveMutex());
        Live().insert(this);
    }

    ~Impl() {
        if (leftBehindThread.joinable())
            leftBehindThread.join(); // bounded by its calls' time-outs and the wait for the end
        {
            std::lock_guard lock(LiveMutex());
            Live().erase(this);
        }
        {
            std::lock_guard lock(reach->mutex);
            reach->impl = nullptr;
        }
        std::lock_guard lock(busMutex);
        StopBus();
    }

    // The backends with a bus: a backend kept for the process's life outlives the application
    // object, and Qt's D-Bus cannot be closed after it is gone; so the bus thread and connection
    // end when the application object does.
    static std::mutex& LiveMutex() {
        static std::mutex m;
        return m;
    }
    static std::set<Impl*>& Live() {
        static std::set<Impl*> live;
        return live;
    }
    static void StopAllBuses() {
        std::lock_guard lock(LiveMutex());
        for (Impl* impl : Live()) {
            std::lock_guard busLock(impl->busMutex);
            impl->StopBus();
        }
    }

    QDBusConnection Bus() { return QDBusConnection(connectionName); }

    void StopBus() {
        if (thread) {
            thread->quit();
            thread->wait();
            delete agent;
            delete sink;
            delete thread;
            agent = nullptr;
            sink = nullptr;
            thread = nullptr;
        }
        if (connected)
            QDBusConnection::disconnectFromBus(connectionName);
        connected = false;
    }

    // Connects (again, when the bus went away) and sets up the bus thread.
    bool EnsureBus(QString& why) {
        std::lock_guard busLock(busMutex);
        if (thread && Bus().isConnected())
            return true;
        StopBus();
        if (!QCoreApplication::instance()) {
            why = QStringLiteral("no application object (D-Bus needs one)");
            return false;
        }
        static std::once_flag postRoutine;
        std::call_once(postRoutine, [] { qAddPostRoutine(&Impl::StopAllBuses); });
        QDBusConnection bus = ConnectSystemBus(connectionName);
        connected = true;
        if (!bus.isConnected()) {
            why = QStringLiteral("cannot reach the system bus: %1").arg(bus.lastError().message());
            return false;
        }
        std::shared_ptr<BusReach> r = reach;
        thread = new QThread();
        thread->setObjectName(QStringLiteral("dialup-nm-bus"));
        agent = new NmSecretAgent([r](const QString& path, NmStringMap& secrets) {
            bool found = false;
            WithBackend(r, [&](Impl& self) {
                std::lock_guard lock(self.mutex);
                auto it = self.agentSecrets.find(path);
                if (it != self.agentSecrets.end()) {
                    secrets = it->second;
                    found = true;
                }
            });
            return found;
        });
        sink = new NmSignalSink(
            [r](const QString& path, unsigned state, unsigned reason) {
                WithBackend(r, [&](Impl& self) { self.OnState(path, state, reason); });
            },
            [r] { WithBackend(r, [](Impl& self) { self.OnVanished(); }); });
        agent->moveToThread(thread);
        sink->moveToThread(thread);
        thread->start();
        NmSignalSink* s = sink;
        NmSecretAgent* a = agent;
        QMetaObject::invokeMethod(
            sink,
            [bus, s, a]() mutable {
                bus.connect(NM_SERVICE, QString(), VPN_IFACE, QStringLiteral("VpnStateChanged"), s,
                            SLOT(VpnStateChanged(uint, uint, QDBusMessage)));
                bus.connect(NM_SERVICE, QString(), ACTIVE_IFACE, QStringLiteral("StateChanged"), s,
                            SLOT(ActiveStateChanged(uint, uint, QDBusMessage)));
                auto* watcher =
                    new QDBusServiceWatcher(NM_SERVICE, bus, QDBusServiceWatcher::WatchForUnregistration, s);
                QObject::connect(watcher, &QDBusServiceWatcher::serviceUnregistered, s,
                                 &NmSignalSink::ServiceUnregistered);
                bus.registerObject(AGENT_PATH, a, QDBusConnection::ExportAllSlots);
            },
            Qt::BlockingQueuedConnection);
        return true;
    }

    // The record of a connection handle (null when the handle names none), forgotten when `forget`.
    std::shared_ptr<DialRecord> FindRecord(DialConnection connection, bool forget) {
        std::lock_guard lock(mutex);
        auto it = records.find(connection);
        if (it == records.end())
            return nullptr;
        std::shared_ptr<DialRecord> rec = it->second;
        if (forget)
            records.erase(it);
        return rec;
    }

    std::shared_ptr<DialRecord> RecordByPath(const QString& path) {
        for (auto& [id, rec] : records) {
            std::lock_guard lock(rec->mutex);
            if (rec->activePath == path)
                return rec;
        }
        return nullptr;
    }

    // Bus thread: a state signal for an active connection.
    void OnState(const QString& path, unsigned state, unsigned reason) {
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

    static void ApplyState(DialRecord& rec, unsigned state, unsigned reason) {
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
    void OnVanished() {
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
    void OnActivated(const std::shared_ptr<DialRecord>& rec, const Reply& reply) {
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
    void Deactivate(const QString& activePath) {
        if (activePath.isEmpty())
            return;
        QDBusMessage msg = QDBusMessage::createMethodCall(NM_SERVICE, NM_PATH, NM_IFACE,
                                                          QStringLiteral("DeactivateConnection"));
        msg.setArguments({QVariant::fromValue(QDBusObjectPath(activePath))});
        Bus().send(msg);
    }

    // The path and uuid of the L2TP profile named `name`, looked up among NetworkManager's profiles.
    Reply FindProfile(const QString& name, QString& path, QString& uuid, bool& storedKey) {
        Reply list = Call(Bus(), SETTINGS_PATH, SETTINGS_IFACE, QStringLiteral("ListConnections"));
        if (!list.ok)
            return list;
        const QList<QDBusObjectPath> paths = qdbus_cast<QList<QDBusObjectPath>>(list.args.value(0));
        for (const QDBusObjectPath& candidate : paths) {
            Reply got = Call(Bus(), candidate.path(), CONNECTION_IFACE, QStringLiteral("GetSettings"));
            if (!got.ok)
                continue; // a profile we may not read is not ours
            const NmSettings settings = qdbus_cast<NmSettings>(got.args.value(0));
            const QVariantMap connection = settings.value(QStringLiteral("connection"));
            if (connection.value(QStringLiteral("id")).toString() == name &&
                connection.value(QStringLiteral("type")).toString() == QLatin1String("vpn") &&
                settings.value(QStringLiteral("vpn")).value(QStringLiteral("service-type")).toString() ==
                    QLatin1String(NM_L2TP_SERVICE_TYPE)) {
                path = candidate.path();
                uuid = connection.value(QStringLiteral("uuid")).toString();
                const NmStringMap data = qdbus_cast<NmStringMap>(
                    settings.value(QStringLiteral("vpn")).value(QStringLiteral("data")));
                storedKey =
                    data.value(QStringLiteral("ipsec-psk-flags"), QStringLiteral("0")) == QLatin1String("0");
                return list;
            }
        }
        path.clear();
        return list;
    }

    // Adds or updates the profile of a remembered entry. Caller does not hold `mutex`.
    DWORD WriteProfile(const QString& name) {
        EntryMemory memory;
        QString why;
        if (!EnsureBus(why)) {
            DialUpLog(QStringLiteral("NetworkManager: writing the profile \"%1\" failed: %2").arg(name, why));
            std::lock_guard lock(mutex);
            entries[name].unwritten = true;
            return DIALUP_ERROR_NM_NOT_RUNNING;
        }
        {
            std::lock_guard lock(mutex);
            memory = entries[name];
        }
        if (memory.profilePath.isEmpty()) {
            Reply found = FindProfile(name, memory.profilePath, memory.uuid, memory.storedKeyToClear);
            if (!found.ok)
                return Failed(QStringLiteral("looking for the profile \"%1\" failed").arg(name), found);
        }
        if (memory.uuid.isEmpty())
            memory.uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const NmSettings settings =
            BuildNetworkManagerProfile(memory.entry, memory.userName, memory.uuid, LocalUserName());
        const QVariant settingsArg = QVariant::fromValue(settings);
        const QVariant flagsArg = QVariant::fromValue(PROFILE_FLAGS);
        const QVariant noArgs = QVariant::fromValue(QVariantMap());
        Reply written;
        if (!memory.profilePath.isEmpty()) {
            written = Call(Bus(), memory.profilePath, CONNECTION_IFACE, QStringLiteral("Update2"),
                           {settingsArg, flagsArg, noArgs});
            if (!written.ok && (written.errorName.endsWith(QLatin1String("UnknownObject")) ||
                                written.errorName.endsWith(QLatin1String("UnknownMethod")))) {
                memory.profilePath.clear(); // deleted behind our back: add it again
            }
        }
        if (memory.profilePath.isEmpty()) {
            written = Call(Bus(), SETTINGS_PATH, SETTINGS_IFACE, QStringLiteral("AddConnection2"),
                           {settingsArg, flagsArg, noArgs});
            if (written.ok)
                memory.profilePath = ObjectPathOf(written.args.value(0));
        }
        if (!written.ok) {
            std::lock_guard lock(mutex);
            entries[name].unwritten = true;
            return Failed(QStringLiteral("writing the profile \"%1\" failed").arg(name), written);
        }
        if (memory.storedKeyToClear) {
            // The profile now leaves the key to the agent; the copy NetworkManager kept goes.
            const Reply cleared =
                Call(Bus(), memory.profilePath, CONNECTION_IFACE, QStringLiteral("ClearSecrets"));
            if (cleared.ok)
                memory.storedKeyToClear = false;
            else
                Failed(QStringLiteral("removing the stored key of \"%1\" failed").arg(name), cleared);
        }
        std::lock_guard lock(mutex);
        EntryMemory& kept = entries[name];
        kept.uuid = memory.uuid;
        kept.profilePath = memory.profilePath;
        kept.storedKeyToClear = memory.storedKeyToClear;
        kept.unwritten = false;
        return DIALUP_SUCCESS;
    }

    static DWORD Failed(const QString& what, const Reply& reply) {
        const DWORD code = NmDBusErrorCode(reply.errorName, reply.errorText);
        DialUpLog(
            QStringLiteral("NetworkManager: %1: %2 (code %3)").arg(what, DescribeError(reply)).arg(code));
        return code;
    }

    DWORD RegisterAgent() {
        {
            std::lock_guard lock(mutex);
            if (agentUsers++ > 0)
                return DIALUP_SUCCESS;
        }
        Reply r =
            Call(Bus(), AGENT_MANAGER_PATH, AGENT_MANAGER_IFACE, QStringLiteral("RegisterWithCapabilities"),
                 {AGENT_IDENTIFIER, QVariant::fromValue(uint(0))});
        if (r.ok)
            return DIALUP_SUCCESS;
        {
            std::lock_guard lock(mutex);
            --agentUsers;
        }
        return Failed(QStringLiteral("registering the secret agent failed"), r);
    }

    void UnregisterAgent() {
        {
            std::lock_guard lock(mutex);
            if (--agentUsers > 0)
                return;
        }
        Reply r = Call(Bus(), AGENT_MANAGER_PATH, AGENT_MANAGER_IFACE, QStringLiteral("Unregister"));
        if (!r.ok && !r.errorName.endsWith(QLatin1String("NotRegistered")))
            DialUpLog(QStringLiteral("NetworkManager: unregistering the secret agent failed: %1")
                          .arg(DescribeError(r)));
    }

    // The active connections of a profile, and whether one of them is a dial of this backend.
    QStringList ActiveConnectionsOf(const QString& profilePath, bool* oursActivating = nullptr) {
        const QVariant actives = GetProperty(Bus(), NM_PATH, NM_IFACE, QStringLiteral("ActiveConnections"));
        const QList<QDBusObjectPath> paths = qdbus_cast<QList<QDBusObjectPath>>(actives);
        QStringList found;
        for (const QDBusObjectPath& p : paths) {
            if (ObjectPathOf(GetProperty(Bus(), p.path(), ACTIVE_IFACE, QStringLiteral("Connection"))) !=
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
                     GetProperty(Bus(), p.path(), ACTIVE_IFACE, QStringLiteral("State")).toUInt() ==
                         ACTIVE_ACTIVATING)
                *oursActivating = true;
        }
        return found;
    }

    // Ends what a client that is gone left up on the profile (a killed client's tunnel, or one this
    // client could not hang up while NetworkManager was away): NetworkManager would otherwise refuse
    // the activation as already active. Waits, bounded, until those connections are gone. A dial
    // of this backend still activating is not touched: the caller reports it as already dialing.
    bool EndConnectionsLeftBehind(const QString& name, const QString& profilePath, bool& oursActivating) {
        const QStringList stale = ActiveConnectionsOf(profilePath, &oursActivating);
        if (stale.isEmpty())
            return true;
        for (const QString& path : stale) {
            DialUpLog(QStringLiteral("NetworkManager: ending the connection %1 of \"%2\" left behind")
                          .arg(path, name));
            Deactivate(path);
        }
        for (std::int64_t waited = 0;; waited += LOOK_AGAIN_MS) {
            const QStringList left = ActiveConnectionsOf(profilePath);
            bool anyStale = false;
            for (const QString& path : stale)
                anyStale = anyStale || left.contains(path);
            if (!anyStale)
                return true;
            if (waited >= STALE_END_WAIT_MS)
                return false;
            SleepMs(LOOK_AGAIN_MS);
        }
    }

    // Whether a name has an owner on the bus. Asked of the bus daemon by a plain call: the
    // connection's interface object belongs to another thread.
    bool NameOnBus(const QString& name) {
        QDBusMessage ask = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
        ask.setArguments({name});
        const QDBusMessage owned = Bus().call(ask, QDBus::Block, CALL_TIMEOUT_MS);
        return owned.type() == QDBusMessage::ReplyMessage && owned.arguments().value(0).toBool();
    }

    // After this backend ended a connection: waits, bounded, until the VPN plugin has left the bus,
    // so that NetworkManager starts a fresh one for the next activation. False when it stayed (a
    // plugin kept for another connection, say) or the dial was hung up meanwhile.
    bool WaitForPluginToLeave(DialRecord& rec) {
        {
            std::lock_guard lock(mutex);
            if (!pluginMayLinger)
                return true;
            pluginMayLinger = false;
        }
        const QString plugin = QString::fromLatin1(NM_L2TP_SERVICE_TYPE);
        for (std::int64_t waited = 0;; waited += LOOK_AGAIN_MS) {
            if (!NameOnBus(plugin))
                return true;
            {
                std::lock_guard lock(rec.mutex);
                if (rec.hungUp)
                    return false;
            }
            if (waited >= PLUGIN_EXIT_WAIT_MS)
                return false;
            SleepMs(LOOK_AGAIN_MS);
        }
    }

    // NetworkManager restarts: a dial that finds it away waits, bounded, for its name on the bus.
    // False when it does not come back in time, or the dial is hung up meanwhile.
    bool WaitForNetworkManager(DialRecord& rec) {
        for (std::int64_t waited = 0;; waited += LOOK_AGAIN_MS) {
            if (NameOnBus(NM_SERVICE))
                return true;
            if (waited == 0)
                DialUpLog(QStringLiteral("NetworkManager: not on the bus; waiting up to %1 s for it")
                              .arg(NM_RETURN_WAIT_MS / 1000));
            {
                std::lock_guard lock(rec.mutex);
                if (rec.hungUp)
                    return false;
            }
            if (waited >= NM_RETURN_WAIT_MS)
                return false;
            SleepMs(LOOK_AGAIN_MS);
        }
    }

    void StartEndingLeftBehind(const QString& name) {
        std::lock_guard lock(mutex);
        if (leftBehindThread.joinable())
            return; // once per backend
        leftBehindPending = true;
        leftBehindThread = std::thread([this, name] {
            EndLeftBehindAtStart(name);
            std::lock_guard done(mutex);
            leftBehindPending = false;
            leftBehindDone.notify_all();
        });
    }

    void WaitForLeftBehind() {
        std::unique_lock lock(mutex);
        leftBehindDone.wait(lock, [&] { return !leftBehindPending; });
    }

    // Whether the profile lets the local user alone see and activate it, as the profiles this
    // backend writes do (a profile of that name another user or the administrator made is not ours).
    bool LocalUsersAlone(const QString& profilePath) {
        const Reply got = Call(Bus(), profilePath, CONNECTION_IFACE, QStringLiteral("GetSettings"));
        if (!got.ok)
            return false;
        const QStringList permissions = qdbus_cast<NmSettings>(got.args.value(0))
                                            .value(QStringLiteral("connection"))
                                            .value(QStringLiteral("permissions"))
                                            .toStringList();
        return permissions == QStringList{QStringLiteral("user:%1:").arg(LocalUserName())};
    }

    // A killed earlier run may have left its tunnel up on the entry's profile: it ends now, so it
    // outlives its program no longer than this start. Without NetworkManager there is nothing to
    // end; a dial ends what it finds once NetworkManager is back.
    void EndLeftBehindAtStart(const QString& name) {
        QString why;
        if (!EnsureBus(why) || !NameOnBus(NM_SERVICE))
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
        if (!EndConnectionsLeftBehind(name, profilePath, oursActivating))
            DialUpLog(QStringLiteral("NetworkManager: a connection of \"%1\" left behind did not end").arg(name));
    }

    DWORD Dial(const DialUpParams& params, const std::shared_ptr<DialRecord>& rec) {
        const QString name = params.entryName;
        WaitForLeftBehind();
        QString why;
        bool known = false;
        bool userChanged = false;
        if (!EnsureBus(why)) {
            DialUpLog(QStringLiteral("NetworkManager: dialing \"%1\" failed: %2").arg(name, why));
            return DIALUP_ERROR_NM_NOT_RUNNING;
        }
        if (!WaitForNetworkManager(*rec)) {
            DialUpLog(QStringLiteral("NetworkManager: dialing \"%1\" failed: NetworkManager is not running").arg(name));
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
        const bool cleared = EndConnectionsLeftBehind(name, profilePath, oursActivating);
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

    DWORD Activate(const std::shared_ptr<DialRecord>& rec, const QString& profilePath,
                   const QString& gateway) {
        std::shared_ptr<BusReach> r = reach;
        QDBusMessage msg = QDBusMessage::createMethodCall(NM_SERVICE, NM_PATH, NM_IFACE,
                                                          QStringLiteral("ActivateConnection"));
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
};

NetworkManagerDialUp::NetworkManagerDialUp() : m(std::make_shared<Impl>()) {}

NetworkManagerDialUp::~NetworkManagerDialUp() = default;

DWORD NetworkManagerDialUp::SetEntry(const DialUpEntry& entry) {
    {
        std::lock_guard lock(m->mutex);
        m->entries[entry.name].entry = entry;
    }
    return m->WriteProfile(entry.name);
}

DWORD NetworkManagerDialUp::SetPreSharedKey(const QString& entryName, const QString& psk) {
    {
        std::lock_guard lock(m->mutex);
        EntryMemory& memory = m->entries[entryName];
        memory.psk = psk;
        if (memory.entry.name.isEmpty())
            return DIALUP_SUCCESS; // kept for the entry to come
    }
    return m->WriteProfile(entryName);
}

DWORD NetworkManagerDialUp::Dial(const DialUpParams& params, std::atomic<DialConnection>& connection) {
    auto rec = std::make_shared<DialRecord>();
    rec->entryName = params.entryName;
    {
        std::lock_guard lock(m->mutex);
        rec->id = ++m->nextId;
        m->records[rec->id] = rec;
    }
    connection.store(rec->id);
    const DWORD result = m->Dial(params, rec);
    std::lock_guard lock(rec->mutex);
    if (result != DIALUP_SUCCESS) {
        rec->finished = true;
        rec->ended = true;
        rec->result = rec->hungUp ? DIALUP_ERROR_USER_DISCONNECTION : result;
        return rec->result;
    }
    return result;
}

DWORD NetworkManagerDialUp::HangUp(DialConnection connection) {
    const std::shared_ptr<DialRecord> rec = m->FindRecord(connection, true);
    if (!rec)
        return DIALUP_ERROR_INVALID_HANDLE;
    QString active;
    bool alive = false;
    {
        std::lock_guard lock(rec->mutex);
        rec->hungUp = true;
        if (!rec->finished) {
            rec->finished = true;
            rec->result = DIALUP_ERROR_USER_DISCONNECTION;
        }
        alive = !rec->ended;
        rec->ended = true;
        active = rec->activePath;
        rec->cv.notify_all();
    }
    if (alive && !active.isEmpty()) {
        {
            std::lock_guard lock(m->mutex);
            m->pluginMayLinger = true;
        }
        m->Deactivate(active);
    }
    return DIALUP_SUCCESS;
}

DWORD NetworkManagerDialUp::GetConnectStatus(DialConnection connection, DialUpConnState& state) {
    const std::shared_ptr<DialRecord> rec = m->FindRecord(connection, false);
    if (!rec)
        return DIALUP_ERROR_INVALID_HANDLE;
    QString active;
    {
        std::lock_guard lock(rec->mutex);
        if (rec->ended || (rec->finished && rec->result != DIALUP_SUCCESS)) {
            state = DialUpConnState::Disconnected;
            return DIALUP_SUCCESS;
        }
        if (!rec->finished) {
            state = DialUpConnState::Connecting;
            return DIALUP_SUCCESS;
        }
        active = rec->activePath;
    }
    Reply failure;
    const QVariant vpnState = GetProperty(m->Bus(), active, VPN_IFACE, QStringLiteral("VpnState"), &failure);
    const auto s = static_cast<NmVpnState>(vpnState.toUInt());
    if (!vpnState.isValid() || s == NmVpnState::Failed || s == NmVpnState::Disconnected ||
        s == NmVpnState::Unknown) {
        if (!vpnState.isValid())
            DialUpLog(
                QStringLiteral("NetworkManager: the VPN connection is gone: %1").arg(DescribeError(failure)));
        std::lock_guard lock(rec->mutex);
        rec->ended = true;
        state = DialUpConnState::Disconnected;
    } else {
        state = s == NmVpnState::Activated ? DialUpConnState::Connected : DialUpConnState::Connecting;
    }
    return DIALUP_SUCCESS;
}

DWORD NetworkManagerDialUp::GetInterfaceRows(std::vector<DialUpInterfaceRow>& rows) {
    const DWORD read = ReadKernelInterfaceRows(rows);
    if (read != 0)
        return read;
    std::vector<std::shared_ptr<DialRecord>> live;
    {
        std::lock_guard lock(m->mutex);
        for (auto& [id, rec] : m->records)
            live.push_back(rec);
    }
    for (const auto& rec : live) {
        QString active;
        QString address;
        {
            std::lock_guard lock(rec->mutex);
            if (!rec->finished || rec->result != DIALUP_SUCCESS || rec->ended)
                continue;
            active = rec->activePath;
            address = rec->address;
        }
        if (address.isEmpty()) {
            address = AddressOfIp4Config(m->Bus(), ObjectPathOf(GetProperty(m->Bus(), active, ACTIVE_IFACE,
                                                                            QStringLiteral("Ip4Config"))));
            if (address.isEmpty())
                continue; // not reported (yet): no row carries the entry's name
            std::lock_guard lock(rec->mutex);
            rec->address = address;
        }
        const QString device = InterfaceHoldingAddress(address);
        if (device.isEmpty())
            continue;
        for (DialUpInterfaceRow& row : rows) {
            if (row.description == device)
                row.description = rec->entryName;
        }
    }
    return DIALUP_SUCCESS;
}

void NetworkManagerDialUp::EndLeftBehind(const QString& entryName) {
    m->StartEndingLeftBehind(entryName);
}

QString NetworkManagerDialUp::ProfilePathForTest(const QString& entryName) {
    std::lock_guard lock(m->mutex);
    auto it = m->entries.find(entryName);
    return it == m->entries.end() ? QString() : it->second.profilePath;
}

std::unique_ptr<DialUpBackend> CreateNetworkManagerDialUpBackend() {
    return std::make_unique<NetworkManagerDialUp>();
}

QString InterfaceHoldingAddress(const QString& ipv4Address) {
    in_addr wanted{};
    if (inet_pton(AF_INET, ipv4Address.toLatin1().constData(), &wanted) != 1)
        return {};
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    QString found;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET &&
            reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr == wanted.s_addr) {
            found = QString::fromLocal8Bit(a->ifa_name);
            break;
        }
    }
    freeifaddrs(list);
    return found;
}
