#include "platform/desktop/SingleInstance.h"

#include "platform/files/DataFolder.h"
#include "platform/time/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// How often a copy that started while another was ending tries for the lock.
constexpr std::int64_t kLockRetryMs = 250;
// Connecting to a local socket is immediate or fails at once; these bound a wedged peer.
constexpr int kConnectTimeoutMs = 1000;
constexpr int kWriteTimeoutMs = 1000;

const QByteArray kActivate = "activate\n";
// A peer that sends more than this without a line break is no copy of ours.
constexpr qsizetype kMaxRequestBytes = 256;

// The address of a socket path; false when the path does not fit.
bool SocketAddress(const QString& path, sockaddr_un* addr) {
    const QByteArray encoded = QFile::encodeName(path);
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    if (encoded.size() >= static_cast<qsizetype>(sizeof addr->sun_path))
        return false;
    std::memcpy(addr->sun_path, encoded.constData(), static_cast<std::size_t>(encoded.size()));
    return true;
}

// Waits until fd is ready for events or timeoutMs has passed.
bool WaitFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    int r;
    do {
        r = ::poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    return r > 0 && (p.revents & events);
}

// A connection to the copy listening at path, or -1 when nobody listens there.
int ConnectTo(const QString& path, int timeoutMs) {
    sockaddr_un addr;
    if (!SocketAddress(path, &addr))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
        return fd;
    // A listener whose queue is full answers later; anything else means nobody listens.
    if (errno == EAGAIN || errno == EINPROGRESS) {
        int error = 0;
        socklen_t len = sizeof error;
        if (WaitFor(fd, POLLOUT, timeoutMs) && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 &&
            error == 0)
            return fd;
    }
    ::close(fd);
    return -1;
}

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

// One connected copy: what it has sent so far, until its line ends.
struct SingleInstance::Peer {
    int fd = -1;
    QByteArray received;
    std::unique_ptr<QSocketNotifier> notifier;
    ~Peer() {
        notifier.reset();
        if (fd >= 0)
            ::close(fd);
    }
};

SingleInstance::~SingleInstance() {
    m_retry.reset();
    // The listening socket's own file goes with it; the published name is left alone, since a
    // newer copy may have taken it over meanwhile. A name that points nowhere counts as no copy.
    CloseServer();
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

void SingleInstance::CloseServer() {
    m_peers.clear();
    m_listenNotifier.reset();
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
        ::unlink(QFile::encodeName(m_ownSocketPath).constData());
    }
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
    const int fd = ConnectTo(m_socketPath, kConnectTimeoutMs);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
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
    const int fd = ConnectTo(m_socketPath, kConnectTimeoutMs);
    if (fd < 0)
        return false;
    qsizetype sent = 0;
    while (sent < kActivate.size()) {
        const ssize_t n = ::send(fd, kActivate.constData() + sent,
                                 static_cast<std::size_t>(kActivate.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN && WaitFor(fd, POLLOUT, kWriteTimeoutMs))
            continue;
        break;
    }
    // Written into the running copy's receive queue: it reads the request after this copy ends.
    ::close(fd);
    return sent == kActivate.size();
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
    CloseServer();
    sockaddr_un addr;
    if (!SocketAddress(ownPath, &addr))
        return false;
    const QByteArray ownEncoded = QFile::encodeName(ownPath);
    ::unlink(ownEncoded.constData());
    m_listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_listenFd < 0)
        return false;
    // The folder is the user's own; the socket is made the owner's only as well.
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::chmod(ownEncoded.constData(), S_IRUSR | S_IWUSR) != 0 || ::listen(m_listenFd, 16) != 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
        ::unlink(ownEncoded.constData());
        return false;
    }
    m_ownSocketPath = ownPath;
    const QByteArray link = QFile::encodeName(m_socketPath + "." + QString::number(getpid()));
    ::unlink(link.constData());
    if (::symlink(QFile::encodeName(ownName).constData(), link.constData()) != 0 ||
        ::rename(link.constData(), QFile::encodeName(m_socketPath).constData()) != 0) {
        ::unlink(link.constData());
        CloseServer();
        return false;
    }
    m_listenNotifier = std::make_unique<QSocketNotifier>(m_listenFd, QSocketNotifier::Read);
    connect(m_listenNotifier.get(), &QSocketNotifier::activated, this, [this] { AcceptPending(); });
    return true;
}

void SingleInstance::AcceptPending() {
    for (;;) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        auto peer = std::make_unique<Peer>();
        peer->fd = fd;
        peer->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        connect(peer->notifier.get(), &QSocketNotifier::activated, this, [this, fd] { ReadFrom(fd); });
        m_peers.push_back(std::move(peer));
    }
}

void SingleInstance::ReadFrom(int fd) {
    auto it = std::find_if(m_peers.begin(), m_peers.end(), [fd](const auto& p) { return p->fd == fd; });
    if (it == m_peers.end())
        return;
    Peer& peer = **it;
    bool ended = false;
    for (;;) {
        char chunk[256];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            peer.received.append(chunk, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        ended = n == 0 || errno != EAGAIN;
        break;
    }
    int activations = 0;
    for (qsizetype lf; (lf = peer.received.indexOf('\n')) >= 0;) {
        if (peer.received.left(lf + 1) == kActivate)
            ++activations;
        peer.received.remove(0, lf + 1);
    }
    if (ended || peer.received.size() > kMaxRequestBytes) {
        // The peer is gone (or is no copy of ours). Its notifier is the sender of this call, so
        // it is deleted once the call has returned.
        QSocketNotifier* notifier = peer.notifier.release();
        notifier->setEnabled(false);
        notifier->deleteLater();
        m_peers.erase(it);
    }
    // Last: the callback may show windows and run their loops, during which this object's
    // connections may change.
    for (int i = 0; i < activations; ++i)
        if (m_onActivate)
            m_onActivate();
}
