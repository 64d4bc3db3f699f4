#pragma once

// The HTTP/1.1 wire as the simulator's server reads and writes it on a socket: buffered reading
// with a time limit for each wait, the request head's syntax, and the reply as sent. Used inside
// the server only (HttpServer.cpp, RequestReader.cpp).
#include "services/sim/HttpRequest.h"
#include "services/sim/HttpResponse.h"

#include <cstddef>
#include <string>

namespace httpwire {

// What a client may send before the server gives up on a request or a connection.
struct Limits {
    std::size_t maxHeadBytes = 64 * 1024;
    std::size_t maxBodyBytes = 8 * 1024 * 1024;
    int idleTimeoutMs = 30000; // waiting for the next request on a kept-alive connection
    int readTimeoutMs = 15000; // waiting for the rest of a request that has begun
    std::size_t maxConnections = 256;
};

// Why reading a request stopped short.
enum class ReadFault { None, Closed, TimedOut, Malformed, TooLarge };

// Buffered reading from one connection with a time limit for each wait.
class ConnectionReader {
public:
    explicit ConnectionReader(int fd) : m_fd(fd) {}

    int Fd() const { return m_fd; }
    std::size_t Available() const { return m_buf.size() - m_pos; }
    const char* Data() const { return m_buf.data() + m_pos; }
    void Consume(std::size_t n);
    std::string Take(std::size_t n);

    // Reads what has arrived, waiting at most timeoutMs for it.
    ReadFault Fill(int timeoutMs);
    // Reads until n bytes are available.
    ReadFault Need(std::size_t n, int timeoutMs);
    // One line ended by LF (a CR before it is dropped), at most maxLen bytes long.
    ReadFault Line(std::string& line, std::size_t maxLen, int timeoutMs);

private:
    int m_fd;
    std::string m_buf;
    std::size_t m_pos = 0;
};

// Writes all of data; false when the peer is gone or stopped reading.
bool SendAll(int fd, const std::string& data);

// Splits the request line and the header lines into req; false with a reason on a fault.
bool ParseHead(const std::string& head, HttpRequest& req, std::string& error);

// The reply as sent: status line, the server's own header lines, the response's, the body (none
// for HEAD).
std::string Serialize(const HttpRequest& req, const HttpResponse& res, bool keepAlive);

// Whether a comma-separated header value lists the token (Connection: keep-alive, close ...).
bool ListHasToken(const std::string& value, const std::string& token);
std::string Trim(const std::string& s);
std::string Lower(std::string s);

} // namespace httpwire
