#pragma once

// A small HTTP/1.1 server for the simulator: one thread per connection, keep-alive, bodies by
// length or in chunks, "Expect: 100-continue". This file accepts connections and runs each one's
// loop (read a request, hand it to the handler, send the reply); RequestReader reads one request
// and HttpWire holds the wire's syntax. It keeps the request head as sent and hands even
// unreadable requests to the handler (with HttpRequest::parseError set), so that every fault a
// client commits is answered in JSON and journaled rather than swallowed by a library.
//
// Nothing a client sends may stop it: every read has a time limit, the head and the body have
// size limits, and the number of open connections is capped (beyond it the answer is 503).
#include "services/sim/HttpRequest.h"
#include "services/sim/HttpResponse.h"
#include "services/sim/HttpWire.h"
#include "services/sim/TlsFront.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class HttpServer {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    using Limits = httpwire::Limits;

    explicit HttpServer(Handler handler);
    HttpServer(Handler handler, Limits limits);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Serves HTTPS with the context's certificate instead of plain HTTP; call before Start.
    void UseTls(std::shared_ptr<TlsContext> context) { m_tls = std::move(context); }
    bool IsTls() const { return m_tls != nullptr; }

    // Binds host:port (port 0 picks a free one) and serves on background threads. On failure
    // returns false with the reason in error.
    bool Start(const std::string& host, int port, std::string* error);
    // Closes the listening socket and every open connection and waits for their threads; a
    // handler that is waiting in Sleep returns at once.
    void Stop();

    int Port() const { return m_port; }
    // The bound address as "host:port".
    std::string Address() const;

    // Waits for the given time unless the server stops first; false when it was cut short.
    bool Sleep(std::chrono::milliseconds duration);

private:
    struct Connection {
        int fd = -1;
        std::thread thread;
    };

    void AcceptLoop();
    void Serve(int fd, std::uint64_t id);
    void ReapFinished();

    Handler m_handler;
    Limits m_limits;
    std::shared_ptr<TlsContext> m_tls;
    int m_listenFd = -1;
    int m_wakePipe[2] = {-1, -1};
    int m_port = 0;
    std::string m_host;
    std::thread m_acceptThread;

    std::mutex m_mutex; // guards m_connections, m_finished and m_stopping
    std::condition_variable m_stopCv;
    bool m_stopping = false;
    std::map<std::uint64_t, Connection> m_connections;
    std::vector<std::uint64_t> m_finished;
    std::uint64_t m_nextId = 1; // never reused, so a stale finished id cannot name a new connection
    std::atomic<bool> m_running{false};
};
