/*
 * Implements the wire helpers declared alongside: ConnectionReader keeps one buffer per socket,
 * fills it with poll-then-recv under a per-wait time limit, and hands out bytes, lines or exact
 * counts. ParseHead checks and splits an already delimited head into an HttpRequest, leaving the
 * earliest readable parts in place when it fails. Serialize builds the full reply text, which
 * SendAll then writes out.
 */
#include "services/sim/HttpWire.h"

#include <poll.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

namespace httpwire {

namespace {

// Any status not listed gets the reason phrase "Status", so an unusual code still yields a
// well-formed status line.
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

// Token characters as HTTP defines them; a method and a header name must consist only of these.
bool IsTokenChar(unsigned char c) {
    return std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool IsToken(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return IsTokenChar(c); });
}

} // namespace

std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Strips spaces and tabs only; a value made entirely of blanks yields an empty string.
std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// Whether a comma-separated header value lists the token (Connection: keep-alive, close ...).
bool ListHasToken(const std::string& value, const std::string& token) {
    // Each comma-separated piece is trimmed and compared case-insensitively, so "Keep-Alive ,
    // close" matches "close". The loop runs while start <= size so the last piece is checked too;
    // an empty value gives one empty piece.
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
        // MSG_NOSIGNAL makes a write to a closed peer fail with an error instead of raising
        // SIGPIPE. A partial send advances and retries; zero bytes sent counts as failure so the
        // loop cannot spin.
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// When everything is consumed the buffer is emptied, so an idle connection holds no stale bytes.
void ConnectionReader::Consume(std::size_t n) {
    m_pos += n;
    if (m_pos == m_buf.size()) {
        m_buf.clear();
        m_pos = 0;
    }
}

std::string ConnectionReader::Take(std::size_t n) {
    std::string out(Data(), n);
    Consume(n);
    return out;
}

ReadFault ConnectionReader::Fill(int timeoutMs) {
    // Once more than half the buffer is consumed, the dead prefix is dropped. For example, with
    // 100 bytes held and pos 60, 60 bytes are erased and pos becomes 0. This keeps the buffer from
    // growing without bound over a long keep-alive session.
    if (m_pos > 0 && m_pos > m_buf.size() / 2) {
        m_buf.erase(0, m_pos);
        m_pos = 0;
    }
    // A poll timeout maps to TimedOut and a poll error to Closed. EINTR retries with the full
    // timeout again.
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
    // recv returning 0 means the peer closed its side; that and any error both end reading as
    // Closed.
    if (n <= 0)
        return ReadFault::Closed;
    m_buf.append(chunk, static_cast<std::size_t>(n));
    return ReadFault::None;
}

ReadFault ConnectionReader::Need(std::size_t n, int timeoutMs) {
    // Each wait may use up the whole timeout, so the limit bounds each pause in arrival, not the
    // total time.
    while (Available() < n) {
        if (auto f = Fill(timeoutMs); f != ReadFault::None)
            return f;
    }
    return ReadFault::None;
}

ReadFault ConnectionReader::Line(std::string& line, std::size_t maxLen, int timeoutMs) {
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
        // The length limit applies only while no LF has arrived. A line that is already complete
        // in the buffer is returned whatever its length.
        if (Available() > maxLen)
            return ReadFault::TooLarge;
        if (auto f = Fill(timeoutMs); f != ReadFault::None)
            return f;
    }
}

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
    // The request line must contain exactly two spaces, giving method, target and version. A third
    // space anywhere makes it malformed.
    const auto sp2 = sp1 == std::string::npos ? std::string::npos : rl.find(' ', sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos || rl.find(' ', sp2 + 1) != std::string::npos) {
        error = "malformed request line";
        // A method that is a valid token is kept even on failure, so the request can still be
        // shown by its method.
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
    // The target may not be empty or contain spaces, control bytes or DEL; it is cleared when
    // rejected.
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
        // Obsolete line folding (a continuation starting with a blank) is rejected rather than
        // joined.
        if (line[0] == ' ' || line[0] == '\t') {
            error = "folded header line";
            return false;
        }
        const auto colon = line.find(':');
        if (colon == std::string::npos || !IsToken(line.substr(0, colon))) {
            error = "malformed header line";
            return false;
        }
        // The value is trimmed before the control-character check, so surrounding tabs pass while
        // an embedded CR or NUL fails.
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
    // Content-Length always reports the body's size, even for HEAD, where the body itself is left
    // off.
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

} // namespace httpwire
