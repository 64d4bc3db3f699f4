#include "platform/desktop/SingleInstance.h"

#include "platform/files/DataFolder.h"
#include "platform/time/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <atomic>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// How often a copy that started while another was ending tries for the lock.
constexpr std::int64_t kLockRetryMs = 250;
// Connecting to a local socket is immediate or fails at once; these bound a wedged peer.
constexpr int kConnectTimeoutMs = 1000;
constexpr int kWriteTimeoutMs = 1000;

const QByteArray kActivate = "activate\n";

// The folder for the lock and the socket: the session's runtime folder, else a folder of the
// user's own in the temporary folder, else the user's state folder. Never the shared temporary
// folder itself, where another user could plant a lock or a socket under our names and keep
// every copy from starting.
QString RuntimeDir(const QString& name) {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime;
    const QString own = QDir::tempPath() + "/" + name + "-" + QString::number(getuid());
    if (EnsurePrivateFolder(own))
        return own;
    const QString state = DataFolderPath(name);
    EnsurePrivateFolder(state);
    return state;
}

} // namespace

SingleInstance::SingleInstance(const QString& name, QObject* parent) : QObject(parent) {
    const QString dir = RuntimeDir(name);
    m_lockPath = dir + "/" + name + ".lock";
    m_socketPath = dir + "/" + name + ".sock";
}

SingleInstance::~SingleInstance() {
    m_retry.reset();
    // The server removes its own socket file; the published name is left alone, since a newer
    // copy may have taken it over meanwhile. A name that points nowhere counts as no copy.
    m_server.reset();
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

bool SingleInstance::TryLock() {
    if (m_locked)
        return true;
    if (m_lockFd < 0) {
        m_lockFd = ::open(QFile::encodeName(m_lockPath).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_lockFd < 0)
            return false;
    }
    m_locked = ::flock(m_lockFd, LOCK_EX | LOCK_NB) == 0;
    return m_locked;
}

bool SingleInstance::SomeoneListens() const {
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    const bool up = socket.waitForConnected(kConnectTimeoutMs);
    socket.abort();
    return up;
}

bool SingleInstance::Acquire(bool evenIfRunning) {
    if (TryLock()) {
        // A copy that started with the switch may be running without the lock while the copy it
        // replaced is ending: its socket answers, so this start is the second copy after all.
        if (!evenIfRunning && SomeoneListens()) {
            ::flock(m_lockFd, LOCK_UN);
            m_locked = false;
            return false;
        }
        return true;
    }
    if (!evenIfRunning)
        return false;
    m_retry = GetClock().CreateTimer([this] {
        if (TryLock())
            m_retry->Stop();
    });
    m_retry->Start(kLockRetryMs);
    return true;
}

bool SingleInstance::SignalRunningCopy() {
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(kConnectTimeoutMs))
        return false;
    socket.write(kActivate);
    const bool sent = socket.waitForBytesWritten(kWriteTimeoutMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(kWriteTimeoutMs);
    return sent;
}

bool SingleInstance::Listen(std::function<void()> onActivate) {
    m_onActivate = std::move(onActivate);
    // Each copy listens on a socket of its own and publishes it under the well-known name by
    // renaming a symbolic link over that name. The switch is atomic, a name left by a crashed
    // copy is simply replaced, and a copy that ends never removes the name a newer copy published
    // (a listening socket removes its own file when it closes, which is why the name is a link).
    const QFileInfo published(m_socketPath);
    static std::atomic<int> serial{0};
    const QString ownName = published.completeBaseName() + "-" + QString::number(getpid()) + "-" +
                            QString::number(++serial) + ".sock";
    const QString ownPath = published.absolutePath() + "/" + ownName;
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(ownPath);
    if (!m_server->listen(ownPath))
        return false;
    const QByteArray link = QFile::encodeName(m_socketPath + "." + QString::number(getpid()));
    ::unlink(link.constData());
    if (::symlink(QFile::encodeName(ownName).constData(), link.constData()) != 0 ||
        ::rename(link.constData(), QFile::encodeName(m_socketPath).constData()) != 0) {
        ::unlink(link.constData());
        m_server.reset();
        return false;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = m_server->nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QLocalSocket::readyRead, this, [this, s] {
                while (s->canReadLine()) {
                    if (s->readLine() == kActivate && m_onActivate)
                        m_onActivate();
                }
            });
        }
    });
    return true;
}
