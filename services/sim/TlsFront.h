#pragma once

// The simulator's TLS mode: a connection accepted on the TLS listener is decrypted here and its
// plain bytes are handed to the ordinary request loop through a socket pair, so the loop, its
// limits and its journal are the same for both listeners. One pump thread per connection moves
// bytes between the TLS session and the pair.
#include <memory>
#include <string>
#include <thread>

struct ssl_ctx_st;
struct ssl_st;

class TlsContext {
public:
    // Loads a PEM certificate (chain) and its key; null with the reason in error on failure.
    static std::shared_ptr<TlsContext> Load(const std::string& certFile, const std::string& keyFile,
                                            std::string* error);
    ~TlsContext();
    ssl_ctx_st* Get() const { return m_ctx; }

private:
    ssl_ctx_st* m_ctx = nullptr;
};

class TlsConnection {
public:
    TlsConnection() = default;
    ~TlsConnection(); // closes the plain side and waits for the pump
    TlsConnection(const TlsConnection&) = delete;
    TlsConnection& operator=(const TlsConnection&) = delete;

    // Runs the handshake on the accepted socket (at most 10 s) and starts the pump. False when the
    // peer did not complete it (a client that refused the certificate, for one).
    bool Accept(const TlsContext& context, int socketFd);
    // The plain side the request loop reads and writes.
    int PlainFd() const { return m_pair[1]; }

private:
    void Pump();

    ssl_st* m_ssl = nullptr;
    int m_socket = -1;
    int m_pair[2] = {-1, -1};
    std::thread m_pump;
};
