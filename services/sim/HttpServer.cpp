/*
 * Serves HTTP over TCP with one thread per connection. AcceptLoop waits on the listening socket
 * and a wake-up pipe, admits up to maxConnections connections and starts Serve for each. Serve
 * reads requests, passes them to the handler and writes the answers, acting out the injected
 * faults of HttpResponse. A finished Serve leaves its id in m_finished, and ReapFinished, run by
 * the accept thread, joins it and removes it. Stop ends any Sleep, wakes the accept thread, shuts
 * every open connection down and joins all threads, after which Start may run again.
 */
#include "services/sim/HttpServer.h"

#include "services/sim/RequestReader.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <memory>
#include <system_error>

HttpServer::HttpServer(Handler handler) : HttpServer(std::move(handler), Limits{}) {}

HttpServer::HttpServer(Handler handler, Limits limits) : m_handler(std::move(handler)), m_limits(limits) {}

HttpServer::~HttpServer() {
    Stop();
}

std::string HttpServer::Address() const {
    return m_host + ":" + std::to_string(m_port);
}

bool HttpServer::Start(const std::string& host, int port, std::string* error) {
    // Every failure path goes through here, so a half-made listening socket is closed and
    // m_listenFd is -1 again.
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        if (m_listenFd >= 0)
            ::close(m_listenFd);
        m_listenFd = -1;
        return false;
    };
    if (m_running)
        return fail("already running");
    if (port < 0 || port > 65535)
        return fail("port out of range");

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    // An empty host gives a null node, which with AI_PASSIVE binds the wildcard address.
    // AI_NUMERICSERV keeps the port from being looked up as a service name.
    if (int rc = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &found);
        rc != 0)
        return fail("cannot resolve " + host + ": " + gai_strerror(rc));
    sockaddr_in addr{};
    // Only the first result is used; the AF_INET hint means it is a sockaddr_in.
    std::memcpy(&addr, found->ai_addr, sizeof addr);
    ::freeaddrinfo(found);

    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        return fail(std::string("socket: ") + std::strerror(errno));
    // SO_REUSEADDR lets a restarted server bind its port again while old connections linger in
    // TIME_WAIT.
    int one = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return fail("cannot listen on " + host + ":" + service + ": " + std::strerror(errno));
    if (::listen(m_listenFd, 128) != 0)
        return fail(std::string("listen: ") + std::strerror(errno));
    // Reads back the bound address so that port 0 and the wildcard report what was really taken.
    socklen_t len = sizeof addr;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
    m_host = text;
    m_port = ntohs(addr.sin_port);

    if (::pipe2(m_wakePipe, O_CLOEXEC) != 0)
        return fail(std::string("pipe: ") + std::strerror(errno));
    {
        // Cleared before the thread starts, so Sleep works again after a Stop and ids left from
        // the last run are not reaped.
        std::lock_guard lock(m_mutex);
        m_stopping = false;
        m_finished.clear();
    }
    m_running = true;
    m_acceptThread = std::thread([this] { AcceptLoop(); });
    return true;
}

void HttpServer::Stop() {
    if (!m_running.exchange(false))
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    // Handler threads blocked in Sleep return false at once instead of holding Stop up.
    m_stopCv.notify_all();
    const char wake = 1;
    [[maybe_unused]] ssize_t w = ::write(m_wakePipe[1], &wake, 1);
    // The accept thread is joined first, so no new connection can be added while the map is
    // emptied.
    m_acceptThread.join();

    std::map<std::uint64_t, Connection> connections;
    {
        std::lock_guard lock(m_mutex);
        for (auto& [id, c] : m_connections) {
            // shutdown, not close: it wakes a Serve blocked in a read or write while that thread
            // still owns the descriptor.
            if (c.fd >= 0)
                ::shutdown(c.fd, SHUT_RDWR);
        }
        // The threads are joined outside the lock because each Serve takes m_mutex as its last
        // step; joining while holding it would deadlock.
        connections.swap(m_connections);
        m_finished.clear();
    }
    for (auto& [id, c] : connections) {
        if (c.thread.joinable())
            c.thread.join();
    }
    ::close(m_listenFd);
    ::close(m_wakePipe[0]);
    ::close(m_wakePipe[1]);
    m_listenFd = m_wakePipe[0] = m_wakePipe[1] = -1;
}

bool HttpServer::Sleep(std::chrono::milliseconds duration) {
    std::unique_lock lock(m_mutex);
    // Returns true when the full duration passed and false as soon as Stop begins, so a delay
    // built on it ends early when the server stops.
    return !m_stopCv.wait_for(lock, duration, [this] { return m_stopping; });
}

void HttpServer::ReapFinished() {
    std::vector<std::thread> done;
    {
        std::lock_guard lock(m_mutex);
        for (auto id : m_finished) {
            auto it = m_connections.find(id);
            if (it != m_connections.end()) {
                // Each listed thread already released m_mutex when it finished, so these joins,
                // done outside the lock, return promptly.
                done.push_back(std::move(it->second.thread));
                m_connections.erase(it);
            }
        }
        m_finished.clear();
    }
    for (auto& t : done)
        t.join();
}

void HttpServer::AcceptLoop() {
    for (;;) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        // The timeout only bounds how long finished connection threads wait to be joined.
        const int r = ::poll(fds, 2, 1000);
        ReapFinished();
        // A failed poll, other than an interrupted one, ends the loop; Stop still joins the
        // thread.
        if (r < 0 && errno != EINTR)
            return;
        if (fds[1].revents)
            return;
        // Timeouts and interruptions are used only for the reaping above.
        if (r <= 0 || !(fds[0].revents & POLLIN))
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors the pending connection stays readable; pause instead of spinning.
            if (errno == EMFILE || errno == ENFILE) {
                pollfd wake{m_wakePipe[0], POLLIN, 0};
                ::poll(&wake, 1, 100);
            }
            continue;
        }
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // A client that stops reading gives up its connection instead of holding a thread.
        const timeval sendLimit{30, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);

        std::lock_guard lock(m_mutex);
        if (m_connections.size() >= m_limits.maxConnections) {
            // Refused quickly and without a thread, so a flood cannot exhaust the process.
            static const std::string body = "{\"code\":503,\"message\":\"Too many connections\"}";
            // The 503 is sent without waiting; if the socket buffer is full it is simply lost.
            static const std::string reply =
                "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
                "Content-Length: " +
                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            ::close(fd);
            continue;
        }
        // The entry is made under the lock before the thread starts, so the thread's final lookup
        // by id always finds it.
        const std::uint64_t id = m_nextId++;
        auto& c = m_connections[id];
        c.fd = fd;
        // When no thread can be created, the connection is closed without an answer.
        try {
            c.thread = std::thread([this, fd, id] { Serve(fd, id); });
        } catch (const std::system_error&) {
            ::close(fd);
            m_connections.erase(id);
        }
    }
}

void HttpServer::Serve(int socketFd, std::uint64_t id) {
    // Over TLS the request loop reads and writes the plain side of the connection's TLS front.
    std::unique_ptr<TlsConnection> tls;
    if (m_tls) {
        tls = std::make_unique<TlsConnection>();
        if (!tls->Accept(*m_tls, socketFd))
            tls.reset();
    }
    // Without a TLS context, requests are read straight from the socket.
    const int fd = tls ? tls->PlainFd() : socketFd;
    httpwire::ConnectionReader in(fd);
    std::string local;
    {
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        if (::getsockname(socketFd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
            local = std::string(text) + ":" + std::to_string(ntohs(addr.sin_port));
        }
    }

    // Set once linger is made zero, so the end below must skip the orderly shutdown.
    bool reset = false;
    // A peer that did not complete the handshake gets nothing more.
    const bool handshakeFailed = m_tls && !tls;
    while (!handshakeFailed) {
        HttpRequest req;
        req.localAddress = local;
        req.secure = tls != nullptr;
        const RequestRead read = ReadRequest(in, m_limits, req);
        if (read == RequestRead::IdleEnd)
            break;
        // HTTP/1.1 stays open unless Connection lists close, and HTTP/1.0 only when it lists
        // keep-alive. A request that could not be read always ends the connection.
        const bool keepAlive =
            req.parseError.empty() &&
            (req.version == "HTTP/1.1" ? !httpwire::ListHasToken(req.Header("Connection"), "close")
                                       : httpwire::ListHasToken(req.Header("Connection"), "keep-alive"));
        HttpResponse res;
        try {
            res = m_handler(req);
        } catch (...) {
            res = HttpResponse::Json(500, std::string("{\"code\":500,\"message\":\"Internal error\"}"));
        }
        // When the handler left 200 on an unreadable request, the reader's status (400, 408 or
        // 413) replaces it; any other status the handler chose stands.
        if (!req.parseError.empty() && res.status == 200)
            res.status = req.parseStatus;
        // Nothing is written, and the socket still gets the orderly shutdown below.
        if (res.closeWithoutReply)
            break;
        if (res.cut == HttpResponse::Cut::Reset) {
            // A zero linger time makes close() send a reset instead of the orderly end.
            const linger abort{1, 0};
            ::setsockopt(socketFd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            reset = true;
            break;
        }
        const std::string wire = httpwire::Serialize(req, res, keepAlive);
        if (res.cut == HttpResponse::Cut::MidAnswer) {
            // Drops the last half of the body, rounded up: a 5-byte body loses 3 bytes and 2 are
            // sent.
            httpwire::SendAll(fd, wire.substr(0, wire.size() - (res.body.size() + 1) / 2));
            break;
        }
        if (!httpwire::SendAll(fd, wire) || !keepAlive)
            break;
        // The reply still went out, but a stream that broke while being read cannot carry another
        // request.
        if (read == RequestRead::StreamBroken)
            break;
    }

    // The TLS front is torn down before its socket is closed.
    tls.reset();
    std::lock_guard lock(m_mutex);
    if (!reset)
        ::shutdown(socketFd, SHUT_RDWR); // an orderly end would go out before the reset
    ::close(socketFd);
    // Marking the fd -1 under the lock keeps Stop from calling shutdown on a closed, possibly
    // reused, descriptor.
    if (auto it = m_connections.find(id); it != m_connections.end())
        it->second.fd = -1;
    // This is the last step; the accept thread joins this thread on its next round.
    m_finished.push_back(id);
}
