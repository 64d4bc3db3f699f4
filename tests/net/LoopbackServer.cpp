/*
 * Test servers on 127.0.0.1. LoopbackServer wraps a plain or TLS httplib server, which Start binds
 * to a free port and runs on its own thread until the destructor stops and joins it. SilentServer
 * listens but never accepts. RawCaptureServer accepts one connection on a thread, keeps the raw
 * request bytes and answers with an empty 200. The helpers BindLoopback and ClosedPort let the
 * kernel pick a port and read its number back.
 */
#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

LoopbackServer::LoopbackServer() : m_server(std::make_unique<httplib::Server>()) {}

LoopbackServer::LoopbackServer(const QString& certFile, const QString& keyFile)
    : m_server(std::make_unique<httplib::SSLServer>(certFile.toLocal8Bit().constData(),
                                                    keyFile.toLocal8Bit().constData())) {
    // is_valid is false when the TLS server could not be set up from the two files, so such an
    // object is never started.
    if (!m_server->is_valid())
        throw std::runtime_error("the TLS server rejected its certificate or key");
}

LoopbackServer::~LoopbackServer() {
    // listen_after_bind blocks until stop(), so joining without stopping first would hang; before
    // Start there is no thread to join.
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

void LoopbackServer::Start() {
    // A reply written in pieces (headers, then body; over TLS two records) must not wait for the
    // client's delayed acknowledgement.
    m_server->set_tcp_nodelay(true);
    // A failed bind returns a non-positive value, so m_port only ever holds a real port.
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("cannot bind a loopback port");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // Start returns only once the listen loop runs, so a later stop() finds a running server; the
    // wait has no time limit.
    while (!m_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

QString LoopbackServer::Url(const QString& path, const QString& scheme) const {
    return QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(m_port).arg(path);
}

namespace {
// The port stays 0 in the zeroed address, so the kernel chooses one and getsockname reads it back.
// The caller owns the returned descriptor.
int BindLoopback(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot bind a loopback port");
    port = ntohs(address.sin_port);
    return fd;
}
} // namespace

// Backlog 16: that many connections can complete without ever being accepted.
SilentServer::SilentServer() {
    m_socket = BindLoopback(m_port);
    ::listen(m_socket, 16);
}

SilentServer::~SilentServer() {
    ::close(m_socket);
}

RawCaptureServer::RawCaptureServer() {
    m_socket = BindLoopback(m_port);
    ::listen(m_socket, 1);
    m_thread = std::thread([this] {
        const int connection = ::accept(m_socket, nullptr, nullptr);
        if (connection < 0)
            return;
        std::string data;
        char buffer[4096];
        // The loop reads until the headers and the Content-Length body are in. For example,
        // headers ending at offset 100 with "Content-Length: 5" need 109 bytes. The match is
        // case-sensitive, and 16 is the length of "Content-Length: ".
        for (;;) {
            const size_t headerEnd = data.find("\r\n\r\n");
            if (headerEnd != std::string::npos) {
                size_t length = 0;
                const size_t field = data.find("Content-Length: ");
                if (field != std::string::npos && field < headerEnd)
                    length = std::stoul(data.substr(field + 16));
                if (data.size() >= headerEnd + 4 + length)
                    break;
            }
            const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
            // If the peer closes or recv fails, the loop keeps what arrived.
            if (n <= 0)
                break;
            data.append(buffer, static_cast<size_t>(n));
        }
        m_request = data;
        // "sizeof answer - 1" drops the terminating zero. MSG_NOSIGNAL stops a closed peer from
        // raising SIGPIPE.
        const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        ::send(connection, answer, sizeof answer - 1, MSG_NOSIGNAL);
        ::close(connection);
    });
}

RawCaptureServer::~RawCaptureServer() {
    ::shutdown(m_socket, SHUT_RDWR);
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_socket);
}

std::string RawCaptureServer::Request() {
    // Joining makes m_request complete and safely visible. Called before any client has connected,
    // this waits for one.
    if (m_thread.joinable())
        m_thread.join();
    return m_request;
}

// The port was free when bound and is closed before returning, so nothing listens on it.
int ClosedPort() {
    int port = 0;
    ::close(BindLoopback(port));
    return port;
}
