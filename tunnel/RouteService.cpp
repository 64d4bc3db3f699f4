#include "tunnel/RouteService.h"

#include "core/Log.h"
#include "core/VekException.h"
#include "platform/time/Clock.h"
#include "platform/time/WorkerThread.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The failure codes of this call, each one the log's error texts (core/ErrorText.cpp) word; the
// helper's own answers pass through unchanged.
constexpr HRESULT kClassString = static_cast<HRESULT>(0x800401F3u);      // no usable helper address
constexpr HRESULT kNotRegistered = static_cast<HRESULT>(0x80040154u);    // no socket: helper not installed
constexpr HRESULT kServerNotRunning = static_cast<HRESULT>(0x80080005u); // socket there, nobody listening
constexpr HRESULT kAccessDenied = static_cast<HRESULT>(0x80070005u); // the socket's mode or group refuses us
constexpr HRESULT kOutOfMemory = static_cast<HRESULT>(0x8007000Eu);  // no thread for the exchange
constexpr HRESULT kTimedOut = static_cast<HRESULT>(0x800705B4u);     // no answer within the bound
constexpr HRESULT kDisconnected = static_cast<HRESULT>(0x80010108u); // the helper closed without answering
constexpr HRESULT kServerFault = static_cast<HRESULT>(0x80010105u);  // an answer that does not parse
constexpr HRESULT kRoutesMissing = ROUTE_SERVICE_ROUTES_MISSING;

constexpr char kDefaultSocket[] = "/run/quorvane/routed.sock";
constexpr std::size_t kMaxReply = 4096;

// The request and reply format is the helper's (netstrings; see its request parser): the
// request is one netstring whose content is the operation's name and its arguments, each a
// netstring; the reply is one netstring holding the code as "0x%08x" and a message.
std::string Netstring(const std::string& content) {
    return std::to_string(content.size()) + ':' + content + ',';
}

// Splits "<length>:<bytes>," off the front of text. -1: not complete yet, 0: malformed, 1: ok.
int TakeNetstring(std::string& text, std::string& content) {
    std::size_t i = 0;
    std::size_t length = 0;
    for (; i < text.size() && text[i] != ':'; ++i) {
        if (text[i] < '0' || text[i] > '9' || i >= 8)
            return 0;
        length = length * 10 + static_cast<std::size_t>(text[i] - '0');
    }
    if (i == text.size())
        return -1;
    if (i == 0)
        return 0;
    if (text.size() < i + 1 + length + 1)
        return -1;
    if (text[i + 1 + length] != ',')
        return 0;
    content = text.substr(i + 1, length);
    text.erase(0, i + 1 + length + 1);
    return 1;
}

// The code of a reply, or kServerFault.
HRESULT ParseReply(const std::string& reply) {
    std::string rest = reply, body, code;
    if (TakeNetstring(rest, body) != 1 || !rest.empty() || TakeNetstring(body, code) != 1)
        return kServerFault;
    if (code.size() != 10 || code.compare(0, 2, "0x") != 0)
        return kServerFault;
    std::uint32_t value = 0;
    for (std::size_t i = 2; i < code.size(); ++i) {
        const char c = code[i];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0)
            return kServerFault;
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    return static_cast<HRESULT>(value);
}

// Whether the reply so far is a whole netstring (so reading can stop without waiting for the close).
bool ReplyComplete(const std::string& reply) {
    std::string copy = reply, content;
    return TakeNetstring(copy, content) != -1;
}

// The exchange runs on a worker so the window's wait can be bounded on the platform clock; the
// worker owns the socket and closes it. A window that stops waiting shuts the socket down,
// which ends the worker's blocking read or write at once.
struct Exchange {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    HRESULT result = 0;
    int fd = -1;
};

void RunExchange(const std::shared_ptr<Exchange>& exchange, const std::string& request) {
    const int fd = exchange->fd;
    HRESULT result = kDisconnected;
    std::size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // the helper may have refused early: its answer is still worth reading
        sent += static_cast<std::size_t>(n);
    }
    std::string reply;
    char buffer[512];
    while (reply.size() <= kMaxReply) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        reply.append(buffer, static_cast<std::size_t>(n));
        if (ReplyComplete(reply))
            break;
    }
    if (!reply.empty())
        result = ParseReply(reply);
    std::lock_guard lock(exchange->mutex);
    close(exchange->fd);
    exchange->fd = -1;
    exchange->result = result;
    exchange->done = true;
    exchange->cv.notify_all();
}

void LogFailure(const char* step, HRESULT hr) {
    WriteLogAndShow(QStringLiteral("Failed to call %1 (0x%2): %3")
                        .arg(QLatin1String(step))
                        .arg(static_cast<std::uint32_t>(hr), 8, 16, QLatin1Char('0'))
                        .arg(ComErrorText(hr)));
}

HRESULT ConnectFailure(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return kNotRegistered;
    case EACCES:
    case EPERM:
        return kAccessDenied;
    default: // ECONNREFUSED, a full backlog (EAGAIN) and the rest: nobody is serving the socket
        return kServerNotRunning;
    }
}

// One request to the helper: connect, send, wait (bounded) for the answer. The code of the answer,
// or the failure code of the step that failed, with that step's name in `step`.
HRESULT Ask(const std::string& fields, const char*& step) {
    // The helper's address stands in for the class id.
    step = "CLSIDFromString";
    const QByteArray path = RouteServiceSocketPath().toUtf8();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (!path.startsWith('/') || path.contains('\0') ||
        static_cast<std::size_t>(path.size()) >= sizeof address.sun_path)
        return kClassString;
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));

    // Creating the instance is reaching a helper that listens. A UNIX socket's connect answers at
    // once; without blocking it cannot wait on a full backlog either.
    step = "CoCreateInstance";
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return kOutOfMemory;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        const HRESULT hr = ConnectFailure(errno);
        close(fd);
        return hr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);

    step = nullptr; // the method itself
    const std::string request = Netstring(fields);
    auto exchange = std::make_shared<Exchange>();
    exchange->fd = fd;
    const auto worker = WorkerThread::Start([exchange, request] { RunExchange(exchange, request); });
    if (!worker) {
        close(fd);
        return kOutOfMemory;
    }
    std::unique_lock lock(exchange->mutex);
    if (GetClock().WaitFor(lock, exchange->cv, kRouteServiceWaitMs, [&] { return exchange->done; }))
        return exchange->result;
    shutdown(exchange->fd, SHUT_RDWR); // the worker ends on its own and closes the socket
    return kTimedOut;
}

} // namespace

QString RouteServiceSocketPath() {
    const QString configured = qEnvironmentVariable("QUORVANE_ROUTED_SOCKET");
    return configured.isEmpty() ? QString::fromLatin1(kDefaultSocket) : configured;
}

HRESULT CallRouteService(RouteServiceOperation operation, const QString& blackList, const QString& whiteList,
                         const QString& entryName, int ipSetMode) {
    const char* method = operation == AddRoute ? "AddRoute" : "RemoveRoute";
    // There is no component library to start on this platform: the first step cannot fail.
    std::string fields = Netstring(method) + Netstring(blackList.toStdString());
    if (operation == AddRoute)
        fields += Netstring(whiteList.toStdString()) + Netstring(entryName.toStdString()) +
                  Netstring(std::to_string(ipSetMode));
    const char* step = nullptr;
    const HRESULT hr = Ask(fields, step);
    if (hr < 0)
        LogFailure(step ? step : method, hr);
    else
        WriteLogAndShow(operation == AddRoute ? QStringLiteral("Route added successfully")
                                              : QStringLiteral("Route deleted successfully"));
    return hr;
}

HRESULT CheckRouteService() {
    const char* step = nullptr;
    const HRESULT hr = Ask(Netstring("CheckRoute"), step);
    if (hr < 0 && hr != kRoutesMissing)
        LogFailure(step ? step : "CheckRoute", hr);
    return hr;
}
