#pragma once

// Real HTTP and HTTPS servers on 127.0.0.1 for the client's tests: routes are registered on
// http() before Start(), the server runs on a thread of its own and stops with the object.
#include <httplib.h>

#include <QString>

#include <memory>
#include <thread>

class LoopbackServer {
public:
    LoopbackServer();                                                // plain HTTP
    LoopbackServer(const QString& certFile, const QString& keyFile); // HTTPS
    ~LoopbackServer();

    httplib::Server& http() { return *m_server; }
    void Start();
    int Port() const { return m_port; }
    // "<scheme>://127.0.0.1:<port><path>"
    QString Url(const QString& path, const QString& scheme = QStringLiteral("http")) const;

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = -1;
};

// A port on 127.0.0.1 that listens but never accepts nor answers: connections complete in the
// kernel's backlog and then hear nothing.
class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    int Port() const { return m_port; }

private:
    int m_socket = -1;
    int m_port = -1;
};

// Answers one request with an empty 200 and keeps the request's bytes exactly as they came, for
// what a parsing server would hide (header order, spelling, empty values).
class RawCaptureServer {
public:
    RawCaptureServer();
    ~RawCaptureServer();
    int Port() const { return m_port; }
    // The request as received; valid once the client's call has returned.
    std::string Request();

private:
    int m_socket = -1;
    int m_port = -1;
    std::thread m_thread;
    std::string m_request;
};

// A port on 127.0.0.1 where nobody listens (bound once to learn a free number, then closed).
int ClosedPort();
