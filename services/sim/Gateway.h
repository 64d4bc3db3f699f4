#pragma once

// The simulator's gateway: the far end of the simulated dial-up backend's tunnel
// (platform/dialup/link/GatewayLink.h), on a UDP port of its own.
//
// A dial is accepted only for credentials that a connect answer of this simulator handed out
// (Authorize): the user name and the password, and the pre-shared key proved by HMAC. An accepted
// client gets an address of 198.51.100.0/24 (the gateway is 198.51.100.1). Over a live link the
// gateway answers every ICMP echo request, whatever address it was sent to (so a ping to any
// address routed into the tunnel is answered), forwards packets addressed to another client, sends
// keep-alives, answers the client's, and forgets a client silent for 10 s.
//
// Its operator (the scenario, the control endpoint) can make it refuse every dial, never answer,
// drop every live link, and send each client a steady stream of UDP at a set rate. Every event
// (hello, accepted, refused, dropped, closed, lost) goes to the journal as an entry with method
// "GATEWAY", endpoint "gateway" and the event as a JSON body.
#include "services/sim/Journal.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class SimGateway {
public:
    struct Behaviour {
        bool refuse = false;
        bool silent = false;
        int keepaliveMs = 1000;
        long long trafficBytesPerSecond = 0;
    };

    explicit SimGateway(Journal& journal);
    ~SimGateway();
    SimGateway(const SimGateway&) = delete;
    SimGateway& operator=(const SimGateway&) = delete;

    bool Start(const std::string& host, int port, std::string* error);
    void Stop();
    int Port() const { return m_port; }
    std::string Address() const; // host:port

    // Credentials handed out by a connect answer; the newest 1000 are kept.
    void Authorize(const std::string& userName, const std::string& password, const std::string& psk);

    void SetBehaviour(const Behaviour& behaviour);
    Behaviour CurrentBehaviour() const;
    // Ends every live link with CLOSE; returns how many there were.
    int DropAll();
    // {"port":..,"refuse":..,"silent":..,"trafficBytesPerSecond":..,"clients":[{"session","user",
    //  "address","packetsIn","packetsOut"}]}
    std::string StateJson() const;

    // Reads and answers one datagram from `from`; the run loop's work, public for the fuzz target.
    void HandleDatagram(const std::uint8_t* data, std::size_t size, const void* from, unsigned fromLength);

private:
    struct Credentials {
        std::string userName, password, psk;
    };
    struct Client {
        std::uint32_t session = 0;
        std::vector<std::uint8_t> peer; // sockaddr bytes
        std::string userName;
        std::string psk;
        std::array<std::uint8_t, 16> clientNonce{};
        std::array<std::uint8_t, 16> serverNonce{};
        bool up = false;
        std::uint32_t address = 0;
        std::chrono::steady_clock::time_point lastHeard;
        std::chrono::steady_clock::time_point lastKeepalive;
        double trafficCredit = 0;
        std::uint64_t packetsIn = 0, packetsOut = 0;
    };

    void Run();
    void Tick(); // keep-alives, traffic, forgetting silent clients (under m_mutex)
    void SendTo(const Client& c, const std::vector<std::uint8_t>& bytes);
    void Event(const std::string& json);

    Journal& m_journal;
    int m_fd = -1;
    int m_wake[2] = {-1, -1};
    int m_port = 0;
    std::string m_host;
    std::thread m_thread;
    std::atomic<bool> m_running{false};

    mutable std::mutex m_mutex; // guards everything below
    Behaviour m_behaviour;
    std::vector<Credentials> m_authorized;
    std::map<std::uint32_t, Client> m_clients;
    std::uint32_t m_nextSession = 1;
    std::uint32_t m_nextHost = 2;
    std::chrono::steady_clock::time_point m_lastTick;
};
