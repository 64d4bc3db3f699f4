#include "services/sim/TlsFront.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

std::shared_ptr<TlsContext> TlsContext::Load(const std::string& certFile, const std::string& keyFile,
                                             std::string* error) {
    auto context = std::shared_ptr<TlsContext>(new TlsContext);
    context->m_ctx = SSL_CTX_new(TLS_server_method());
    const bool ok = context->m_ctx &&
                    SSL_CTX_use_certificate_chain_file(context->m_ctx, certFile.c_str()) == 1 &&
                    SSL_CTX_use_PrivateKey_file(context->m_ctx, keyFile.c_str(), SSL_FILETYPE_PEM) == 1 &&
                    SSL_CTX_check_private_key(context->m_ctx) == 1;
    if (!ok) {
        if (error) {
            char text[256] = {};
            ERR_error_string_n(ERR_get_error(), text, sizeof text);
            *error = "cannot load the TLS certificate " + certFile + " or key " + keyFile + ": " + text;
        }
        return nullptr;
    }
    return context;
}

TlsContext::~TlsContext() {
    SSL_CTX_free(m_ctx);
}

namespace {
// OpenSSL writes to the socket with write(), and a peer that has gone raises SIGPIPE, which would
// end the whole process (the tests run the simulator in theirs). Blocked on the threads that
// write, the write fails with EPIPE instead.
void BlockSigpipeOnThisThread() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}
} // namespace

bool TlsConnection::Accept(const TlsContext& context, int socketFd) {
    BlockSigpipeOnThisThread();
    m_socket = socketFd;
    // A peer that never finishes the handshake gives its connection up.
    timeval limit{10, 0};
    ::setsockopt(socketFd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    m_ssl = SSL_new(context.Get());
    if (!m_ssl || SSL_set_fd(m_ssl, socketFd) != 1 || SSL_accept(m_ssl) != 1) {
        ERR_clear_error();
        return false;
    }
    limit = {0, 0};
    ::setsockopt(socketFd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_pair) != 0)
        return false;
    m_pump = std::thread([this] { Pump(); });
    return true;
}

TlsConnection::~TlsConnection() {
    if (m_pair[1] >= 0)
        ::shutdown(m_pair[1], SHUT_RDWR);
    if (m_pump.joinable())
        m_pump.join();
    for (int fd : m_pair)
        if (fd >= 0)
            ::close(fd);
    SSL_free(m_ssl);
}

namespace {
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}
} // namespace

void TlsConnection::Pump() {
    BlockSigpipeOnThisThread();
    char buffer[16384];
    for (;;) {
        // Bytes OpenSSL already decrypted do not show on the socket: read them first.
        if (SSL_pending(m_ssl) == 0) {
            pollfd fds[2] = {{m_socket, POLLIN, 0}, {m_pair[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (fds[1].revents) {
                const ssize_t n = ::recv(m_pair[0], buffer, sizeof buffer, 0);
                if (n <= 0)
                    break; // the request loop ended the connection
                if (SSL_write(m_ssl, buffer, static_cast<int>(n)) <= 0)
                    break;
                continue;
            }
            if (!fds[0].revents)
                continue;
        }
        const int n = SSL_read(m_ssl, buffer, sizeof buffer);
        if (n <= 0)
            break; // the peer closed or the session failed
        if (!WriteAll(m_pair[0], buffer, static_cast<size_t>(n)))
            break;
    }
    SSL_shutdown(m_ssl);
    ERR_clear_error();
    // The request loop sees the end of its input; the socket itself is closed by the server.
    ::shutdown(m_pair[0], SHUT_RDWR);
}
