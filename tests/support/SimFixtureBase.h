#pragma once

// What the simulator fixtures of the sign-in and tunnel tests share: the simulator on a free
// loopback port that every request of the process goes to (as its HTTP proxy), its scenario and
// request journal, a network that can be cut off, and message boxes that fail the test.
#include "platform/ui/MessageBoxCapture.h"
#include "services/sim/ServiceSimulator.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class SimFixtureBase : public ::testing::Test {
protected:
    // Starts the simulator with `scenario` and sends every request through it.
    void StartSimulator(const nlohmann::ordered_json& scenario) {
        UseScenario(scenario);
        std::string error;
        ASSERT_TRUE(m_sim->Start("127.0.0.1", 0, &error)) << error;
        const std::string proxy = "http://127.0.0.1:" + std::to_string(m_sim->Port());
        setenv("http_proxy", proxy.c_str(), 1);
        unsetenv("no_proxy");
        unsetenv("NO_PROXY");
    }

    void TearDown() override {
        for (const auto& box : m_boxes.Boxes())
            ADD_FAILURE() << "message box: " << box.text.toStdString();
        unsetenv("http_proxy");
        if (m_sim)
            m_sim->Stop();
    }

    void UseScenario(const nlohmann::ordered_json& scenario) {
        std::string error;
        auto parsed = Scenario::Parse(scenario.dump(), "test scenario", ".", &error);
        ASSERT_TRUE(parsed) << error;
        if (!m_sim)
            m_sim = std::make_unique<ServiceSimulator>(parsed);
        else
            m_sim->ReplaceScenario(parsed);
    }

    std::vector<JournalEntry> Journal() { return m_sim->RequestJournal().Entries(); }

    // The entries one endpoint answered ("discovery", "auth", "smsSend", "connect", ...), in order.
    std::vector<JournalEntry> JournalOf(const std::string& endpoint) {
        std::vector<JournalEntry> out;
        for (auto& e : Journal())
            if (e.endpoint == endpoint)
                out.push_back(e);
        return out;
    }

    // A header line's value, its name compared without regard to case.
    static std::optional<std::string> Header(const JournalEntry& e, const std::string& name) {
        for (const auto& [n, v] : e.headers)
            if (strcasecmp(n.c_str(), name.c_str()) == 0)
                return v;
        return std::nullopt;
    }

    // Sends later requests to a loopback port bound and closed again, where nobody listens: an
    // unreachable network.
    static void MakeNetworkUnreachable() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        const int port = ntohs(addr.sin_port);
        ::close(fd);
        setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(port)).c_str(), 1);
    }

    std::unique_ptr<ServiceSimulator> m_sim;
    // A window failure would show a box and wait for a person; here it is recorded and fails the test.
    MessageBoxCapture m_boxes;
};
