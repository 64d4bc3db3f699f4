#include "services/sim/HttpServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string_view>
#include <system_error>

namespace {

// Why reading a request stopped short.
enum class ReadFault { None, Closed, TimedOut, Malformed, TooLarge };

const char* Reason(int status) {
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 406:
        return "Not Acceptable";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 413:
        return "Content Too Large";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Status";
    }
}

bool IsTokenChar(unsigned char c) {
    return std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool IsToken(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return IsTokenChar(c); });
}

std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// Whether a comma-separated header value lists the token (Connection: keep-alive, close ...).
bool ListHasToken(const std::string& value, const std::string& token) {
    std::size_t start = 0;
    while (start <= value.size()) {
        auto end = value.find(',', start);
        if (end == std::string::npos)
            end = value.size();
        if (strcasecmp(Trim(value.substr(start, end - start)).c_str(), token.c_str()) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

bool SendAll(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Buffered reading from one connection with a time limit for each wait.
class Reader {
public:
    explicit Reader(int fd) : m_fd(fd) {}

    std::string& Buffer() { return m_buf; }
    std::size_t Available() const { return m_buf.size() - m_pos; }
    const char* Data() const { return m_buf.data() + m_pos; }
    void Consume(std::size_t n) {
        m_pos += n;
        if (m_pos == m_buf.size()) {
            m_buf.clear();
            m_pos = 0;
        }
    }
    std::string Take(std::size_t n) {
        std::string out(Data(), n);
        Consume(n);
        return out;
    }

    // Reads what has arrived, waiting at most timeoutMs for it.
    ReadFault Fill(int timeoutMs) {
        if (m_pos > 0 && m_pos > m_buf.size() / 2) {
            m_buf.erase(0, m_pos);
            m_pos = 0;
        }
        pollfd p{m_fd, POLLIN, 0};
        int r;
        do {
            r = ::poll(&p, 1, timeoutMs);
        } while (r < 0 && errno == EINTR);
        if (r == 0)
            return ReadFault::TimedOut;
        if (r < 0)
            return ReadFault::Closed;
        char chunk[16384];
        ssize_t n;
        do {
            n = ::recv(m_fd, chunk, sizeof chunk, 0);
        } while (n < 0 && errno == EINTR);
        if (n <= 0)
            return ReadFault::Closed;
        m_buf.append(chunk, static_cast<std::size_t>(n));
        return ReadFault::None;
    }

    // Reads until n bytes are available.
    ReadFault Need(std::size_t n, int timeoutMs) {
        while (Available() < n) {
            if (auto f = Fill(timeoutMs); f != ReadFault::None)
                return f;
        }
        return ReadFault::None;
    }

    // One line ended by LF (a CR before it is dropped), at most maxLen bytes long.
    ReadFault Line(std::string& line, std::size_t maxLen, int timeoutMs) {
        for (;;) {
            const char* d = Data();
            const void* lf = std::memchr(d, '\n', Available());
            if (lf) {
                const auto len = static_cast<std::size_t>(static_cast<const char*>(lf) - d);
                line.assign(d, len);
                Consume(len + 1);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                return ReadFault::None;
            }
            if (Available() > maxLen)
                return ReadFault::TooLarge;
            if (auto f = Fill(timeoutMs); f != ReadFault::None)
                return f;
        }
    }

private:
    int m_fd;
    std::string m_buf;
    std::size_t m_pos = 0;
};

// Splits the request line and the header lines into req; false with a reason on a fault.
bool ParseHead(const std::string& head, HttpRequest& req, std::string& error) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < head.size()) {
        auto end = head.find('\n', start);
        if (end == std::string::npos)
            end = head.size();
        std::string line = head.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    if (lines.empty()) {
        error = "empty request";
        return false;
    }
    const std::string& rl = lines[0];
    const auto sp1 = rl.find(' ');
    const auto sp2 = sp1 == std::string::npos ? std::string::npos : rl.find(' ', sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos || rl.find(' ', sp2 + 1) != std::string::npos) {
        error = "malformed request line";
        if (sp1 != std::string::npos && IsToken(rl.substr(0, sp1)))
            req.method = rl.substr(0, sp1);
        return false;
    }
    req.method = rl.substr(0, sp1);
    req.target = rl.substr(sp1 + 1, sp2 - sp1 - 1);
    req.version = rl.substr(sp2 + 1);
    if (!IsToken(req.method)) {
        error = "malformed request method";
        req.method.clear();
        return false;
    }
    const bool badTarget =
        req.target.empty() || std::any_of(req.target.begin(), req.target.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return u <= 0x20 || u == 0x7f;
        });
    if (badTarget) {
        error = "malformed request target";
        req.target.clear();
        return false;
    }
    if (req.version != "HTTP/1.1" && req.version != "HTTP/1.0") {
        error = "unsupported HTTP version";
        return false;
    }
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.empty())
            continue;
        if (line[0] == ' ' || line[0] == '\t') {
            error = "folded header line";
            return false;
        }
        const auto colon = line.find(':');
        if (colon == std::string::npos || !IsToken(line.substr(0, colon))) {
            error = "malformed header line";
            return false;
        }
        std::string value = Trim(line.substr(colon + 1));
        const bool badValue = std::any_of(value.begin(), value.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return (u < 0x20 && u != '\t') || u == 0x7f;
        });
        if (badValue) {
            error = "control character in header value";
            return false;
        }
        req.headers.emplace_back(line.substr(0, colon), std::move(value));
    }
    return true;
}

std::string Serialize(const HttpRequest& req, const HttpResponse& res, bool keepAlive) {
    std::string out;
    out.reserve(256 + res.body.size());
    out += "HTTP/1.1 " + std::to_string(res.status) + " " + Reason(res.status) + "\r\n";
    out += "Server: quorvane-sim\r\n";
    if (!res.contentType.empty())
        out += "Content-Type: " + res.contentType + "\r\n";
    out += "Content-Length: " + std::to_string(res.body.size()) + "\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    for (const auto& [n, v] : res.headers)
        out += n + ": " + v + "\r\n";
    out += "\r\n";
    if (req.method != "HEAD")
        out += res.body;
    return out;
}

} // namespace

HttpServer::HttpServer(Handler handler) : HttpServer(std::move(handler), Limits{}) {}

HttpServer::HttpServer(Handler handler, Limits limits) : m_handler(std::move(handler)), m_limits(limits) {}

HttpServer::~HttpServer() {
    Stop();
}

std::string HttpServer::Address() const {
    return m_host + ":" + std::to_string(m_port);
}

bool HttpServer::Start(const std::string& host, int port, std::string* error) {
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
    if (int rc = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &found);
        rc != 0)
        return fail("cannot resolve " + host + ": " + gai_strerror(rc));
    sockaddr_in addr{};
    std::memcpy(&addr, found->ai_addr, sizeof addr);
    ::freeaddrinfo(found);

    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        return fail(std::string("socket: ") + std::strerror(errno));
    int one = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return fail("cannot listen on " + host + ":" + service + ": " + std::strerror(errno));
    if (::listen(m_listenFd, 128) != 0)
        return fail(std::string("listen: ") + std::strerror(errno));
    socklen_t len = sizeof addr;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
    m_host = text;
    m_port = ntohs(addr.sin_port);

    if (::pipe2(m_wakePipe, O_CLOEXEC) != 0)
        return fail(std::string("pipe: ") + std::strerror(errno));
    {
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
    m_stopCv.notify_all();
    const char wake = 1;
    [[maybe_unused]] ssize_t w = ::write(m_wakePipe[1], &wake, 1);
    m_acceptThread.join();

    std::map<std::uint64_t, Connection> connections;
    {
        std::lock_guard lock(m_mutex);
        for (auto& [id, c] : m_connections) {
            if (c.fd >= 0)
                ::shutdown(c.fd, SHUT_RDWR);
        }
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
    return !m_stopCv.wait_for(lock, duration, [this] { return m_stopping; });
}

void HttpServer::ReapFinished() {
    std::vector<std::thread> done;
    {
        std::lock_guard lock(m_mutex);
        for (auto id : m_finished) {
            auto it = m_connections.find(id);
            if (it != m_connections.end()) {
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
        if (r < 0 && errno != EINTR)
            return;
        if (fds[1].revents)
            return;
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
            static const std::string reply =
                "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
                "Content-Length: " +
                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            ::close(fd);
            continue;
        }
        const std::uint64_t id = m_nextId++;
        auto& c = m_connections[id];
        c.fd = fd;
        try {
            c.thread = std::thread([this, fd, id] { Serve(fd, id); });
        } catch (const std::system_error&) {
            ::close(fd);
            m_connections.erase(id);
        }
    }
}

void HttpServer::Serve(int fd, std::uint64_t id) {
    Reader in(fd);
    std::string local;
    {
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
            local = std::string(text) + ":" + std::to_string(ntohs(addr.sin_port));
        }
    }

    for (;;) {
        HttpRequest req;
        req.localAddress = local;
        std::string fault;
        int faultStatus = 400;

        // The head: up to the first empty line. Empty lines before a request are skipped.
        ReadFault f = ReadFault::None;
        std::size_t headEnd = std::string::npos, bodyStart = 0;
        bool begun = false;
        for (;;) {
            while (in.Available() > 0 && (in.Data()[0] == '\n' || in.Data()[0] == '\r'))
                in.Consume(1);
            const std::string_view view(in.Data(), in.Available());
            for (std::size_t i = view.find('\n'); i != std::string_view::npos; i = view.find('\n', i + 1)) {
                if (i + 1 < view.size() && view[i + 1] == '\n') {
                    headEnd = i + 1;
                    bodyStart = i + 2;
                    break;
                }
                if (i + 2 < view.size() && view[i + 1] == '\r' && view[i + 2] == '\n') {
                    headEnd = i + 1;
                    bodyStart = i + 3;
                    break;
                }
            }
            if (headEnd != std::string::npos && headEnd > m_limits.maxHeadBytes) {
                f = ReadFault::TooLarge;
                break;
            }
            if (headEnd != std::string::npos)
                break;
            if (in.Available() > m_limits.maxHeadBytes) {
                f = ReadFault::TooLarge;
                break;
            }
            begun = begun || in.Available() > 0;
            f = in.Fill(begun ? m_limits.readTimeoutMs : m_limits.idleTimeoutMs);
            if (f != ReadFault::None)
                break;
        }
        begun = begun || in.Available() > 0;
        if (f != ReadFault::None && !begun)
            break; // an idle connection ended or timed out between requests: nothing to answer

        bool haveHead = false;
        if (f == ReadFault::None) {
            const std::string head(in.Data(), headEnd);
            in.Consume(bodyStart);
            haveHead = ParseHead(head, req, fault);
        } else {
            // Keep what came of the request line so the journal can show it.
            const std::string partial(in.Data(), std::min<std::size_t>(in.Available(), 2048));
            std::string ignored;
            ParseHead(partial.substr(0, partial.find('\n')), req, ignored);
            fault = f == ReadFault::TooLarge   ? "request head too large"
                    : f == ReadFault::TimedOut ? "timed out reading the request head"
                                               : "connection closed inside the request head";
            faultStatus = f == ReadFault::TimedOut ? 408 : 400;
        }

        if (haveHead) {
            const std::string te = req.Header("Transfer-Encoding");
            std::vector<std::string> lengths;
            for (const auto& [n, v] : req.headers) {
                if (strcasecmp(n.c_str(), "Content-Length") == 0)
                    lengths.push_back(v);
            }
            const bool chunked = !te.empty();
            std::uint64_t length = 0;
            if (chunked && Lower(te) != "chunked") {
                fault = "unsupported transfer coding";
            } else if (chunked && !lengths.empty()) {
                fault = "both Content-Length and Transfer-Encoding";
            } else if (!lengths.empty()) {
                for (const auto& l : lengths) {
                    if (l != lengths[0] || l.empty() || l.size() > 18 ||
                        !std::all_of(l.begin(), l.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                        fault = "invalid Content-Length";
                        break;
                    }
                }
                if (fault.empty())
                    length = std::stoull(lengths[0]);
                if (fault.empty() && length > m_limits.maxBodyBytes) {
                    fault = "request body too large";
                    faultStatus = 413;
                }
            }
            if (fault.empty() && (chunked || length > 0) && req.version == "HTTP/1.1" &&
                ListHasToken(req.Header("Expect"), "100-continue")) {
                SendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n");
            }
            if (fault.empty() && !chunked && length > 0) {
                f = in.Need(static_cast<std::size_t>(length), m_limits.readTimeoutMs);
                if (f == ReadFault::None)
                    req.body = in.Take(static_cast<std::size_t>(length));
            } else if (fault.empty() && chunked) {
                for (;;) {
                    std::string line;
                    if ((f = in.Line(line, 1024, m_limits.readTimeoutMs)) != ReadFault::None)
                        break;
                    const std::string hex = Trim(line.substr(0, line.find(';')));
                    if (hex.empty() || hex.size() > 15 || !std::all_of(hex.begin(), hex.end(), [](char c) {
                            return std::isxdigit(static_cast<unsigned char>(c));
                        })) {
                        fault = "malformed chunk size";
                        break;
                    }
                    const std::uint64_t size = std::stoull(hex, nullptr, 16);
                    if (req.body.size() + size > m_limits.maxBodyBytes) {
                        fault = "request body too large";
                        faultStatus = 413;
                        break;
                    }
                    if (size == 0) {
                        // Trailer fields, up to the empty line; they are not kept.
                        do {
                            f = in.Line(line, m_limits.maxHeadBytes, m_limits.readTimeoutMs);
                        } while (f == ReadFault::None && !line.empty());
                        break;
                    }
                    if ((f = in.Need(static_cast<std::size_t>(size) + 2, m_limits.readTimeoutMs)) !=
                        ReadFault::None)
                        break;
                    req.body += in.Take(static_cast<std::size_t>(size));
                    const std::string crlf = in.Take(2);
                    if (crlf != "\r\n") {
                        fault = "malformed chunk";
                        break;
                    }
                }
            }
            if (fault.empty() && f != ReadFault::None) {
                fault = f == ReadFault::TimedOut ? "timed out reading the request body"
                                                 : "connection closed inside the request body";
                faultStatus = f == ReadFault::TimedOut ? 408 : 400;
            }
        }

        req.parseError = fault;
        req.parseStatus = faultStatus;
        const bool keepAlive = fault.empty() && (req.version == "HTTP/1.1"
                                                     ? !ListHasToken(req.Header("Connection"), "close")
                                                     : ListHasToken(req.Header("Connection"), "keep-alive"));
        HttpResponse res;
        try {
            res = m_handler(req);
        } catch (...) {
            res = HttpResponse::Json(500, std::string("{\"code\":500,\"message\":\"Internal error\"}"));
        }
        if (!fault.empty() && res.status == 200)
            res.status = faultStatus;
        if (res.closeWithoutReply)
            break;
        if (!SendAll(fd, Serialize(req, res, keepAlive)) || !keepAlive)
            break;
        if (f != ReadFault::None)
            break;
    }

    std::lock_guard lock(m_mutex);
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    if (auto it = m_connections.find(id); it != m_connections.end())
        it->second.fd = -1;
    m_finished.push_back(id);
}
