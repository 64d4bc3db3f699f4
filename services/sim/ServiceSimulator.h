#pragma once

// The simulated service: discovery, the orchestrator's endpoints, the upgrade server and the
// installer download, a plain-HTTP forward proxy in front of them, and a control endpoint.
// Every request except control requests is journaled before it is answered.
//
// Control endpoint (direct requests, or through the proxy to the simulator's own address):
//   GET  /sim/v1/health                  {"status":"ok","listen":"host:port"}
//   GET  /sim/v1/journal                 the journal (Journal::ToJson)
//   POST /sim/v1/journal/clear, DELETE /sim/v1/journal     empties it
//   GET  /sim/v1/scenario                the scenario in force
//   POST or PUT /sim/v1/scenario         replaces it (body: a scenario) and resets the counters
//                                        of readiness, failure rules and changed passwords, and
//                                        closes the gates
//   GET  /sim/v1/gates/NAME              {"name","open","waiting"}: requests held at the gate
//   POST /sim/v1/gates/NAME/open         lets the requests held there (and later ones) go on
//   GET  /sim/v1/gateway                 the simulated gateway's state and live clients
//   POST /sim/v1/gateway                 changes its behaviour: {"refuse","silent","keepaliveMs",
//                                        "trafficBytesPerSecond"} (each optional), and
//                                        {"drop":true} ends every live link
//
// TLS mode (StartTls): a second listener answers the same endpoints over HTTPS with a certificate
// the caller provides; the installer's address handed out by default is then the HTTPS one.
//
// The simulated gateway (Gateway.h) starts with the simulator, on the same host, and accepts the
// credentials of every connect answer given.
#include "services/sim/Gates.h"
#include "services/sim/Gateway.h"
#include "services/sim/HttpServer.h"
#include "services/sim/Journal.h"
#include "services/sim/Scenario.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class ServiceSimulator {
public:
    explicit ServiceSimulator(std::shared_ptr<const Scenario> scenario);
    ~ServiceSimulator();

    bool Start(const std::string& host, int port, std::string* error);
    // Adds the HTTPS listener on host:port (0: a free port) with the PEM certificate and key; after
    // Start. "${tls}" in the scenario stands for its address.
    bool StartTls(const std::string& host, int port, const std::string& certFile, const std::string& keyFile,
                  std::string* error);
    void Stop();
    // The HTTPS listener's "host:port", empty without TLS mode.
    std::string TlsAddress() const;
    int Port() const { return m_server.Port(); }
    std::string Address() const { return m_server.Address(); }

    void ReplaceScenario(std::shared_ptr<const Scenario> scenario);
    std::shared_ptr<const Scenario> CurrentScenario() const;
    Journal& RequestJournal() { return m_journal; }
    SimGateway& Gateway() { return m_gateway; }
    Gates& RequestGates() { return m_gates; }

private:
    struct Context; // one request on its way through the handlers

    HttpResponse Handle(const HttpRequest& req);
    HttpResponse Route(Context& c);
    HttpResponse Control(Context& c);
    HttpResponse GatewayControl(Context& c);
    std::optional<HttpResponse> InjectedFailure(Context& c);

    HttpResponse Discovery(Context& c);
    HttpResponse Authenticate(Context& c);
    HttpResponse SendCode(Context& c);
    HttpResponse Connect(Context& c);
    HttpResponse Readiness(Context& c);
    HttpResponse RouteInfo(Context& c);
    HttpResponse SetPassword(Context& c);
    HttpResponse Upgrade(Context& c);
    HttpResponse Download(Context& c);

    bool ServesHost(const Scenario& s, const std::string& host) const;
    std::string Substitute(const std::string& text, const Context& c) const;
    std::string CurrentPassword(const Scenario::Account& a) const;
    void ResetState();

    HttpServer m_server;
    HttpServer m_tlsServer;
    Journal m_journal;
    SimGateway m_gateway{m_journal};
    Gates m_gates;

    mutable std::mutex m_mutex; // guards everything below
    std::shared_ptr<const Scenario> m_scenario;
    std::map<std::string, int> m_ruleUses;                 // "endpoint#index" -> requests it has answered
    std::map<long long, int> m_readinessPolls;             // connect attempt -> polls so far
    std::map<std::string, std::string> m_changedPasswords; // customerId + "\n" + userName -> password
    long long m_nextSession = 1;
};
