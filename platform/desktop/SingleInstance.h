#pragma once

// One running copy per user and name, by Linux means: an advisory lock on
// "$XDG_RUNTIME_DIR/<name>.lock" (released by the kernel when a copy ends, even by a crash, so a
// stale lock never blocks) and a local socket "$XDG_RUNTIME_DIR/<name>.sock" on which the
// running copy takes activation requests. Without XDG_RUNTIME_DIR a folder of the user's own
// (0700) in the temporary folder holds them, named with the user id.
//
// The socket is the authority on who runs: the copy that listens there is the running copy.
// The lock serialises starting copies, so two copies started at once never both listen.
//  - Acquire(false) (a normal start): true when this process is now the running copy. False when
//    another copy runs (it holds the lock, or it answers on the socket); the caller then calls
//    SignalRunningCopy and ends.
//  - Acquire(true) (a start that must go on even while another copy runs, such as the copy
//    started by a sign-out while the old one is ending): always true. The new copy takes over
//    the socket at once, so later starts reach it, and takes the lock as soon as the old copy
//    lets go of it (a retry on the platform clock), so the rule holds after the old copy is gone.
// Listen delivers each activation request to the callback on the user-interface thread.
//
// The socket is a plain Unix-domain socket watched by the event loop, so the start-up does not
// load a network module for it.
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class ClockTimer;
class QSocketNotifier;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString& name, QObject* parent = nullptr);
    ~SingleInstance() override;

    bool Acquire(bool evenIfRunning);
    // Sends an activation request to the running copy; false when none answered.
    bool SignalRunningCopy();
    // Takes activation requests (call after Acquire returned true).
    bool Listen(std::function<void()> onActivate);

    bool HoldsLock() const { return m_lockFd >= 0 && m_locked; }
    QString LockPath() const { return m_lockPath; }
    QString SocketPath() const { return m_socketPath; }

private:
    bool TryLock();
    void RetryLock();
    bool SomeoneListens() const;

    QString m_lockPath;
    QString m_socketPath;
    int m_lockFd = -1;
    bool m_locked = false;
    void AcceptPending();
    void ReadFrom(int fd);
    void CloseServer();

    int m_listenFd = -1;
    QString m_ownSocketPath; // the socket this copy listens on (the published name links to it)
    std::unique_ptr<QSocketNotifier> m_listenNotifier;
    struct Peer;
    std::vector<std::unique_ptr<Peer>> m_peers; // connected copies whose request has not ended
    std::unique_ptr<ClockTimer> m_retry;
    std::function<void()> m_onActivate;
};
