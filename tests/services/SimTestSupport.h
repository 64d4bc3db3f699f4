#pragma once

// What the simulator's tests share: a simulator running in-process on a free port, requests
// through libcurl (the client's own transport, so proxied requests look exactly like the
// client's), and raw socket exchanges for requests no HTTP library would send.
#include "services/sim/ServiceSimulator.h"

#include <gtest/gtest.h>

#include <QString>
#include <curl/curl.h>
#include <memory>
#include <string>
#include <vector>

namespace simtest {

struct Fetched {
    CURLcode rc = CURLE_OK;
    long status = 0;
    std::string body;
    QString Text() const { return QString::fromUtf8(body); }
};

struct FetchOptions {
    std::string method; // empty: GET, or POST when a body is given
    std::optional<std::string> body;
    std::vector<std::string> headers; // complete lines, "Name:value"
    std::string proxy;                // "http://127.0.0.1:PORT", or empty for a direct request
    long timeoutMs = 10000;
};

Fetched Fetch(const std::string& url, const FetchOptions& options);

// Sends the bytes on a new connection and closes the sending side, as a client that sends a
// request and dies would; then reads until the simulator closes the connection.
std::string RawExchange(int port, const std::string& bytes);

// The status code of a raw reply's status line, or 0.
int StatusOf(const std::string& rawReply);
// The body of a raw reply (after the first empty line).
std::string BodyOf(const std::string& rawReply);

// A scenario used by most tests: two accounts (one with a second factor), a connect answer,
// route lists, readiness after two polls, update information and an installer.
extern const char* const kScenario;

class SimFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts over with another scenario (in-process replacement).
    void UseScenario(const std::string& json);

    std::string Proxy() const { return "http://127.0.0.1:" + std::to_string(m_sim->Port()); }
    std::string Direct(const std::string& path) const { return Proxy() + path; }

    // Requests through the simulator's proxy, as the client makes them with http_proxy set.
    Fetched Get(const std::string& url, std::vector<std::string> headers = {});
    Fetched Post(const std::string& url, const std::string& body, std::vector<std::string> headers = {});

    std::unique_ptr<ServiceSimulator> m_sim;
};

} // namespace simtest
