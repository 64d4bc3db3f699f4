#pragma once

// The NetworkManager backend's inside, shared by its files: NetworkManagerDialUp.cpp (the bus
// thread, the entries and their profiles, the backend's functions), NetworkManagerDial.cpp (the
// dial's state: activation, state signals, connections left behind, the waits) and
// NetworkManagerSecretAgent.cpp (the agent and its registration). Not for use outside the backend.
#include "platform/dialup/NetworkManagerCalls.h"
#include "platform/dialup/NetworkManagerDialUp.h"
#include "platform/dialup/NetworkManagerProfile.h"
#include "platform/dialup/NetworkManagerSecretAgent.h"
#include "platform/dialup/NetworkManagerSignals.h"

#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>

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

// Runs f on the backend while it is there; false when it is gone.
template <typename F> inline bool WithBackend(const std::shared_ptr<BusReach>& reach, F&& f) {
    std::lock_guard lock(reach->mutex);
    if (!reach->impl)
        return false;
    f(*reach->impl);
    return true;
}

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

    // The start's ending of what an earlier run left up (EndLeftBehind), on a worker of its own,
    // which the program's end waits for as it does for the others; a dial waits until it is done
    // or the dial is hung up (guarded by `mutex`).
    bool leftBehindStarted = false;
    bool leftBehindPending = false;
    std::condition_variable leftBehindDone;

    // ---- the backend: its bus, its entries and their profiles (NetworkManagerDialUp.cpp)
    Impl();
    ~Impl();
    // The backends with a bus: a backend kept for the process's life outlives the application
    // object, and Qt's D-Bus cannot be closed after it is gone; so the bus thread and connection
    // end when the application object does.
    static std::mutex& LiveMutex();
    static std::set<Impl*>& Live();
    static void StopAllBuses();
    QDBusConnection Bus() { return QDBusConnection(connectionName); }
    void StopBus();
    // Connects (again, when the bus went away) and sets up the bus thread.
    bool EnsureBus(QString& why);
    // The path and uuid of the L2TP profile named `name`, looked up among NetworkManager's profiles.
    nmbus::Reply FindProfile(const QString& name, QString& path, QString& uuid, bool& storedKey);
    // Adds or updates the profile of a remembered entry. Caller does not hold `mutex`.
    DWORD WriteProfile(const QString& name);
    static DWORD Failed(const QString& what, const nmbus::Reply& reply);
    // Whether the profile lets the local user alone see and activate it, as the profiles this
    // backend writes do (a profile of that name another user or the administrator made is not ours).
    bool LocalUsersAlone(const QString& profilePath);

    // ---- the secret agent's registration (NetworkManagerSecretAgent.cpp)
    DWORD RegisterAgent();
    void UnregisterAgent();

    // ---- the dial's state (NetworkManagerDial.cpp)
    // The record of a connection handle (null when the handle names none), forgotten when `forget`.
    std::shared_ptr<DialRecord> FindRecord(DialConnection connection, bool forget);
    std::shared_ptr<DialRecord> RecordByPath(const QString& path);
    // Bus thread: a state signal for an active connection.
    void OnState(const QString& path, unsigned state, unsigned reason);
    static void ApplyState(DialRecord& rec, unsigned state, unsigned reason);
    // Bus thread: NetworkManager left the bus. Every dial and connection ends.
    void OnVanished();
    // Bus thread: the answer to ActivateConnection.
    void OnActivated(const std::shared_ptr<DialRecord>& rec, const nmbus::Reply& reply);
    // Asks NetworkManager to end an active connection without waiting for its answer.
    void Deactivate(const QString& activePath);
    // The active connections of a profile, and whether one of them is a dial of this backend.
    QStringList ActiveConnectionsOf(const QString& profilePath, bool* oursActivating = nullptr);
    // Ends what a client that is gone left up on the profile (a killed client's tunnel, or one this
    // client could not hang up while NetworkManager was away): NetworkManager would otherwise refuse
    // the activation as already active. Waits, bounded, until those connections are gone; `stop`
    // ends the wait early (a dial hung up meanwhile). A dial of this backend still activating is
    // not touched: the caller reports it as already dialing.
    bool EndConnectionsLeftBehind(const QString& name, const QString& profilePath, bool& oursActivating,
                                  const std::function<bool()>& stop);
    // After this backend ended a connection: waits, bounded, until the VPN plugin has left the bus,
    // so that NetworkManager starts a fresh one for the next activation. False when it stayed (a
    // plugin kept for another connection, say) or the dial was hung up meanwhile.
    bool WaitForPluginToLeave(DialRecord& rec);
    // NetworkManager restarts: a dial that finds it away waits, bounded, for its name on the bus.
    // False when it does not come back in time, or the dial is hung up meanwhile.
    bool WaitForNetworkManager(DialRecord& rec);
    void StartEndingLeftBehind(const QString& name);
    // Until the start's ending of what was left behind is done, or the dial is hung up.
    void WaitForLeftBehind(DialRecord& rec);
    // A killed earlier run may have left its tunnel up on the entry's profile: it ends now, so it
    // outlives its program no longer than this start. Without NetworkManager there is nothing to
    // end; a dial ends what it finds once NetworkManager is back.
    void EndLeftBehindAtStart(const QString& name);
    DWORD Dial(const DialUpParams& params, const std::shared_ptr<DialRecord>& rec);
    DWORD Activate(const std::shared_ptr<DialRecord>& rec, const QString& profilePath,
                   const QString& gateway);
};
