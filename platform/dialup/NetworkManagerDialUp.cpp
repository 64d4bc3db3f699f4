/*
 * Runs dial-up entries as L2TP VPN profiles of NetworkManager, reached over the D-Bus system bus.
 * Entries are remembered in memory, written as profiles by WriteProfile, and each dial gets a
 * DialRecord under a numeric id that HangUp, GetConnectStatus and GetInterfaceRows look up. Each
 * backend owns a named bus connection and a worker thread holding a secret agent, which hands
 * stored keys to NetworkManager, and a signal sink, which forwards VPN and active-connection state
 * changes. Both reach the backend through the shared BusReach, whose pointer the destructor clears
 * before the bus stops. `mutex` guards entries and records, each record has its own mutex, and
 * blocking bus calls run with neither held.
 */
#include "platform/dialup/NetworkManagerDialUp.h"

#include "platform/dialup/DialUpLog.h"
#include "platform/dialup/NetworkManagerDialUpImpl.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QUuid>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <atomic>

using namespace nmbus;

namespace {

// AddConnection2 and Update2: write the profile to disk, and keep NetworkManager from activating
// it by itself.
constexpr uint PROFILE_FLAGS = 0x1 /* TO_DISK */ | 0x20 /* BLOCK_AUTOCONNECT */;

} // namespace

NetworkManagerDialUp::Impl::Impl() {
    // The counter gives each backend in the process its own connection name, such as
    // "dialup-networkmanager-1" and then "-2". Disconnecting one backend's named connection
    // therefore leaves the others open.
    static std::atomic<int> counter{0};
    connectionName = QStringLiteral("dialup-networkmanager-%1").arg(++counter);
    RegisterNetworkManagerTypes();
    // Bus-thread callbacks reach this backend only through this pointer. The destructor sets it
    // back to null.
    reach->impl = this;
    // Joining Live lets StopAllBuses end this backend's bus when the application object goes.
    std::lock_guard lock(LiveMutex());
    Live().insert(this);
}

// The steps run in this order: wait for the left-behind ending, leave Live so StopAllBuses no
// longer sees this backend, cut the callbacks off, and only then stop the thread and the
// connection.
NetworkManagerDialUp::Impl::~Impl() {
    {
        // The start's ending of what was left behind uses this backend until it is done: bounded
        // by its calls' time-outs and the wait for the end.
        std::unique_lock lock(mutex);
        // Blocks until the left-behind ending clears leftBehindPending and notifies
        // leftBehindDone.
        leftBehindDone.wait(lock, [&] { return !leftBehindPending; });
    }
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
// end when the application object does. Never destroyed: the backend the program chose is a
// static object too, destroyed after these would be (they are made later), and its end takes
// itself out of the set.
std::mutex& NetworkManagerDialUp::Impl::LiveMutex() {
    static auto* m = new std::mutex;
    return *m;
}

std::set<NetworkManagerDialUp::Impl*>& NetworkManagerDialUp::Impl::Live() {
    static auto* live = new std::set<Impl*>;
    return *live;
}

// Locks are taken in the order LiveMutex, then each busMutex. The destructor takes them one after
// the other, never nested, so the two cannot wait on each other.
void NetworkManagerDialUp::Impl::StopAllBuses() {
    std::lock_guard lock(LiveMutex());
    for (Impl* impl : Live()) {
        std::lock_guard busLock(impl->busMutex);
        impl->StopBus();
    }
}

// The caller holds busMutex. The thread is quit and joined before the agent and sink are deleted,
// because they were moved onto it and their slots may still be running there.
void NetworkManagerDialUp::Impl::StopBus() {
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
    // `connected` is set even when connecting failed, so a failed named connection is still
    // removed and the next EnsureBus can make a fresh one.
    if (connected)
        QDBusConnection::disconnectFromBus(connectionName);
    connected = false;
}

// Connects (again, when the bus went away) and sets up the bus thread.
bool NetworkManagerDialUp::Impl::EnsureBus(QString& why) {
    std::lock_guard busLock(busMutex);
    // The fast path returns when the thread exists and the bus is still up. A dropped bus falls
    // through to a full teardown and reconnect.
    if (thread && Bus().isConnected())
        return true;
    StopBus();
    if (!QCoreApplication::instance()) {
        why = QStringLiteral("no application object (D-Bus needs one)");
        return false;
    }
    static std::once_flag postRoutine;
    // The post routine is registered once per process. Qt runs it as the application object is
    // destroyed.
    std::call_once(postRoutine, [] { qAddPostRoutine(&Impl::StopAllBuses); });
    QDBusConnection bus = ConnectSystemBus(connectionName);
    // Set before the check so that StopBus also disconnects a connection that failed.
    connected = true;
    if (!bus.isConnected()) {
        why = QStringLiteral("cannot reach the system bus: %1").arg(bus.lastError().message());
        return false;
    }
    // The lambdas capture a copy of the shared pointer, not `this`, so they never touch a
    // destroyed backend directly.
    std::shared_ptr<BusReach> r = reach;
    thread = new QThread();
    thread->setObjectName(QStringLiteral("dialup-nm-bus"));
    // The agent looks up the connection path NetworkManager asks about in agentSecrets. It returns
    // false, meaning no secrets, for a path it does not know.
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
    // Both objects are moved before the thread starts, so their slots and the bus callbacks run on
    // the bus thread.
    agent->moveToThread(thread);
    sink->moveToThread(thread);
    thread->start();
    NmSignalSink* s = sink;
    NmSecretAgent* a = agent;
    // BlockingQueuedConnection runs this setup on the bus thread and waits for it. The signal
    // subscriptions and the exported agent therefore exist before EnsureBus returns true. The
    // empty path subscribes to the signal from every object.
    QMetaObject::invokeMethod(
        sink,
        [bus, s, a]() mutable {
            bus.connect(kService, QString(), kVpnInterface, QStringLiteral("VpnStateChanged"), s,
                        SLOT(VpnStateChanged(uint, uint, QDBusMessage)));
            bus.connect(kService, QString(), kActiveInterface, QStringLiteral("StateChanged"), s,
                        SLOT(ActiveStateChanged(uint, uint, QDBusMessage)));
            auto* watcher =
                new QDBusServiceWatcher(kService, bus, QDBusServiceWatcher::WatchForUnregistration, s);
            QObject::connect(watcher, &QDBusServiceWatcher::serviceUnregistered, s,
                             &NmSignalSink::ServiceUnregistered);
            bus.registerObject(kAgentPath, a, QDBusConnection::ExportAllSlots);
        },
        Qt::BlockingQueuedConnection);
    return true;
}

// The path and uuid of the L2TP profile named `name`, looked up among NetworkManager's profiles.
Reply NetworkManagerDialUp::Impl::FindProfile(const QString& name, QString& path, QString& uuid,
                                              bool& storedKey) {
    // Every profile is listed and then read one by one. The result is the list reply: ok with an
    // empty `path` means no profile matched.
    Reply list = Call(Bus(), kSettingsPath, kSettingsInterface, QStringLiteral("ListConnections"));
    if (!list.ok)
        return list;
    const QList<QDBusObjectPath> paths = qdbus_cast<QList<QDBusObjectPath>>(list.args.value(0));
    for (const QDBusObjectPath& candidate : paths) {
        Reply got = Call(Bus(), candidate.path(), kConnectionInterface, QStringLiteral("GetSettings"));
        if (!got.ok)
            continue; // a profile we may not read is not ours
        const NmSettings settings = qdbus_cast<NmSettings>(got.args.value(0));
        const QVariantMap connection = settings.value(QStringLiteral("connection"));
        // A profile matches only when the id, the type "vpn" and the L2TP service type all agree.
        // A VPN of another kind with the same name is passed over.
        if (connection.value(QStringLiteral("id")).toString() == name &&
            connection.value(QStringLiteral("type")).toString() == QLatin1String("vpn") &&
            settings.value(QStringLiteral("vpn")).value(QStringLiteral("service-type")).toString() ==
                QLatin1String(NM_L2TP_SERVICE_TYPE)) {
            path = candidate.path();
            uuid = connection.value(QStringLiteral("uuid")).toString();
            const NmStringMap data =
                qdbus_cast<NmStringMap>(settings.value(QStringLiteral("vpn")).value(QStringLiteral("data")));
            // A flags value of "0", or no flags entry at all, means NetworkManager keeps the key
            // itself. That copy has to be cleared once the profile leaves the key to the agent.
            storedKey =
                data.value(QStringLiteral("ipsec-psk-flags"), QStringLiteral("0")) == QLatin1String("0");
            return list;
        }
    }
    // Clearing `path` tells the caller that no profile matched.
    path.clear();
    return list;
}

// Adds or updates the profile of a remembered entry. Caller does not hold `mutex`.
DWORD NetworkManagerDialUp::Impl::WriteProfile(const QString& name) {
    // Works on a copy of the entry's memory so the blocking bus calls run without `mutex`. Only
    // the profile fields are copied back at the end, so entry changes made meanwhile survive.
    EntryMemory memory;
    QString why;
    if (!EnsureBus(why)) {
        DialUpLog(QStringLiteral("NetworkManager: writing the profile \"%1\" failed: %2").arg(name, why));
        std::lock_guard lock(mutex);
        // The entry stays remembered, with its profile marked as not written.
        entries[name].unwritten = true;
        return DIALUP_ERROR_NM_NOT_RUNNING;
    }
    {
        std::lock_guard lock(mutex);
        memory = entries[name];
    }
    // An empty path means this is the first write, or the path was lost. The profile is then
    // looked up by name before a new one is added.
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
        written = Call(Bus(), memory.profilePath, kConnectionInterface, QStringLiteral("Update2"),
                       {settingsArg, flagsArg, noArgs});
        // Only a vanished object or method leads to the lookup again. Any other error falls
        // through to the failure below.
        if (!written.ok && (written.errorName.endsWith(QLatin1String("UnknownObject")) ||
                            written.errorName.endsWith(QLatin1String("UnknownMethod")))) {
            // Gone from that path: NetworkManager restarted (its profiles come back at new paths)
            // or the profile was deleted behind our back. Look it up again; add it when it is gone.
            memory.profilePath.clear();
            bool storedKey = false;
            QString uuid;
            const Reply found = FindProfile(name, memory.profilePath, uuid, storedKey);
            // The profile found is updated only when its uuid is the one remembered. A profile of
            // the same name with another uuid is left alone, and a new one is added instead.
            if (found.ok && !memory.profilePath.isEmpty() && uuid == memory.uuid)
                written = Call(Bus(), memory.profilePath, kConnectionInterface, QStringLiteral("Update2"),
                               {settingsArg, flagsArg, noArgs});
            else
                memory.profilePath.clear();
        }
    }
    // Reached when no profile was known, found or kept. AddConnection2 returns the new profile's
    // path as its first value.
    if (memory.profilePath.isEmpty()) {
        written = Call(Bus(), kSettingsPath, kSettingsInterface, QStringLiteral("AddConnection2"),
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
            Call(Bus(), memory.profilePath, kConnectionInterface, QStringLiteral("ClearSecrets"));
        // A failed ClearSecrets is only logged and the write still succeeds. The flag stays set,
        // so the next write tries to clear the key again.
        if (cleared.ok)
            memory.storedKeyToClear = false;
        else
            Failed(QStringLiteral("removing the stored key of \"%1\" failed").arg(name), cleared);
    }
    // Only the profile fields and the written state go back. This keeps the entry, user name and
    // key that another thread may have set during the calls.
    std::lock_guard lock(mutex);
    EntryMemory& kept = entries[name];
    kept.uuid = memory.uuid;
    kept.profilePath = memory.profilePath;
    kept.storedKeyToClear = memory.storedKeyToClear;
    kept.unwritten = false;
    return DIALUP_SUCCESS;
}

// Maps the D-Bus error name and text to a dial-up error code, logs it with the reply's
// description, and returns it.
DWORD NetworkManagerDialUp::Impl::Failed(const QString& what, const Reply& reply) {
    const DWORD code = NmDBusErrorCode(reply.errorName, reply.errorText);
    DialUpLog(QStringLiteral("NetworkManager: %1: %2 (code %3)").arg(what, DescribeError(reply)).arg(code));
    return code;
}

// Whether the profile lets the local user alone see and activate it, as the profiles this
// backend writes do (a profile of that name another user or the administrator made is not ours).
bool NetworkManagerDialUp::Impl::LocalUsersAlone(const QString& profilePath) {
    const Reply got = Call(Bus(), profilePath, kConnectionInterface, QStringLiteral("GetSettings"));
    // A profile that cannot be read counts as not the local user's.
    if (!got.ok)
        return false;
    const QStringList permissions = qdbus_cast<NmSettings>(got.args.value(0))
                                        .value(QStringLiteral("connection"))
                                        .value(QStringLiteral("permissions"))
                                        .toStringList();
    // The list must equal exactly one element, "user:<local name>:". An empty list, which leaves
    // the profile visible to all, or any extra user fails the check.
    return permissions == QStringList{QStringLiteral("user:%1:").arg(LocalUserName())};
}

NetworkManagerDialUp::NetworkManagerDialUp() : m(std::make_shared<Impl>()) {}

NetworkManagerDialUp::~NetworkManagerDialUp() = default;

// The entry is remembered before the write, so it is kept even when the write fails. The caller
// gets the write's result.
DWORD NetworkManagerDialUp::SetEntry(const DialUpEntry& entry) {
    {
        std::lock_guard lock(m->mutex);
        m->entries[entry.name].entry = entry;
    }
    return m->WriteProfile(entry.name);
}

// The key never goes into the profile (our agent hands it to NetworkManager when asked), so
// keeping it is all there is to do: the profile is written by SetEntry and, when the user name
// changed, by the dial, and not once more here.
DWORD NetworkManagerDialUp::SetPreSharedKey(const QString& entryName, const QString& psk) {
    std::lock_guard lock(m->mutex);
    m->entries[entryName].psk = psk;
    return DIALUP_SUCCESS;
}

// The record is registered and its id published into `connection` before the dial runs. This lets
// HangUp from another thread find the record while m->Dial blocks.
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
        // A hang-up during the dial turns whatever error the dial returned into a user
        // disconnection.
        rec->result = rec->hungUp ? DIALUP_ERROR_USER_DISCONNECTION : result;
        return rec->result;
    }
    return result;
}

// The first hang-up of a live connection deactivates it. A second hang-up, or one on an already
// ended record, only marks the record, because `alive` is then false.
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
        // Wakes anything waiting on the record's condition for the dial to finish.
        rec->cv.notify_all();
    }
    {
        // A dial still waiting for the start's ending of what was left behind returns too.
        std::lock_guard lock(m->mutex);
        // Notified under `mutex` so a dial waiting on leftBehindDone wakes up and sees the
        // hang-up.
        m->leftBehindDone.notify_all();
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

// Ended records, failed dials and dials still in progress are answered from the record without a
// bus call. Only a finished, successful dial asks NetworkManager for the VPN state.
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
    const QVariant vpnState =
        GetProperty(m->Bus(), active, kVpnInterface, QStringLiteral("VpnState"), &failure);
    const auto s = static_cast<NmVpnState>(vpnState.toUInt());
    // An unreadable property, meaning the active connection is gone, or a Failed, Disconnected or
    // Unknown state ends the record. Later calls then answer Disconnected without asking the bus.
    if (!vpnState.isValid() || s == NmVpnState::Failed || s == NmVpnState::Disconnected ||
        s == NmVpnState::Unknown) {
        if (!vpnState.isValid())
            DialUpLog(
                QStringLiteral("NetworkManager: the VPN connection is gone: %1").arg(DescribeError(failure)));
        std::lock_guard lock(rec->mutex);
        rec->ended = true;
        state = DialUpConnState::Disconnected;
    } else {
        // Every state other than Activated and the ones above counts as still connecting.
        state = s == NmVpnState::Activated ? DialUpConnState::Connected : DialUpConnState::Connecting;
    }
    return DIALUP_SUCCESS;
}

DWORD NetworkManagerDialUp::GetInterfaceRows(std::vector<DialUpInterfaceRow>& rows) {
    const DWORD read = ReadKernelInterfaceRows(rows);
    if (read != 0)
        return read;
    // Records are copied out under `mutex` so the bus calls below run without it.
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
            // Only dials that finished successfully and have not ended are named.
            if (!rec->finished || rec->result != DIALUP_SUCCESS || rec->ended)
                continue;
            active = rec->activePath;
            address = rec->address;
        }
        // The address is fetched from the active connection's IPv4 configuration once and then
        // cached in the record.
        if (address.isEmpty()) {
            address = AddressOfIp4Config(
                m->Bus(),
                ObjectPathOf(GetProperty(m->Bus(), active, kActiveInterface, QStringLiteral("Ip4Config"))));
            if (address.isEmpty())
                continue; // not reported (yet): no row carries the entry's name
            std::lock_guard lock(rec->mutex);
            rec->address = address;
        }
        // For example, if the address is found on the kernel interface "ppp0", every row whose
        // description is "ppp0" is renamed to the entry's name.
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

// Returns empty for an unknown entry or one whose profile was never written.
QString NetworkManagerDialUp::ProfilePathForTest(const QString& entryName) {
    std::lock_guard lock(m->mutex);
    auto it = m->entries.find(entryName);
    return it == m->entries.end() ? QString() : it->second.profilePath;
}

std::unique_ptr<DialUpBackend> CreateNetworkManagerDialUpBackend() {
    return std::make_unique<NetworkManagerDialUp>();
}

// The address must be dotted IPv4 text. A parse failure, a failed getifaddrs or no match gives an
// empty name. When several interfaces hold the address, the first in the list wins.
QString InterfaceHoldingAddress(const QString& ipv4Address) {
    in_addr wanted{};
    if (inet_pton(AF_INET, ipv4Address.toLatin1().constData(), &wanted) != 1)
        return {};
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    QString found;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // Some interfaces have no address, so ifa_addr is checked for null. Both sides of the
        // comparison are in network byte order.
        if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET &&
            reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr == wanted.s_addr) {
            found = QString::fromLocal8Bit(a->ifa_name);
            break;
        }
    }
    // Freed on every path once getifaddrs succeeded, including after the early break.
    freeifaddrs(list);
    return found;
}
