#pragma once

// The simulated service's behaviour, read from a JSON scenario file and replaceable at run
// time. The file's members (all optional unless marked):
//
//   "discoveryHosts": ["discovery.quorvane.example", "discovery-backup.quorvane.example"]
//   "orchDomain": "orch.quorvane.example"    handed out by discovery; "${listen}" stands for the
//                                             simulator's own address (host:port)
//   "hosts": [..]                             further host names the proxy answers for
//   "accounts": [{"customerId", "userName", "password",            (each required)
//                 "phoneNumber" (second factor on when present), "verificationCode" (default
//                 "123456"), "token" (default "token-<customerId>-<userName>")}]
//   "connect": {flat members of the connect answer; "checkStatusUrl" and
//               "mobileTrafficDownloadUrl" default to the simulator's own readiness and route
//               addresses, null leaves a member out}
//   "routes": {"ipSetMode": int, "whiteIpSet": [text..], "blackIpSet": [text..]}
//   "readiness": {"notReadyPolls": n}        false n times after each connect, then true; -1 never
//   "passwordChange": {"status", "i18nKey", "message"}   a fixed outcome instead of real checks
//   "update": {flat members of the update answer; "url" defaults to the installer's address}
//   "installer": {"name", and "text" or "path" (relative to the scenario file) or "debian":
//                 {"package", "version", "fillerBytes"}, a real package made with dpkg-deb}
//   "gateway": {"port" (UDP port of the simulated gateway; 0, the default, picks a free one),
//               "refuse" (refuse every dial), "silent" (never answer), "keepaliveMs" (default 1000),
//               "trafficBytesPerSecond" (a steady stream toward every client; default 0)}
//               The connect answer's texts may name the gateway as "${gateway}" (host:port).
//   "failures": {endpoint: rule or [rules]}  endpoint one of discovery, auth, smsSend, smsVerify,
//               connect, readiness, routes, setPassword, upgrade, download; a rule is
//               {"status", "body" (text or JSON), "location" (a Location header), "delayMs",
//               "gate" (wait until the control endpoint opens the gate of that name; Gates.h),
//               "close", "cut" ("reset": abort
//               the connection without an answer; "midAnswer": send the rule's status and body
//               but stop halfway through the body), "times" (0: always), "host" (only requests
//               to this host)}
//
// Texts in the answers may hold "${origin}" (scheme and host the request came in on),
// "${listen}" and "${session}" (the connect attempt's number).
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

struct Scenario {
    struct Account {
        std::string customerId;
        std::string userName;
        std::string password;
        std::string phoneNumber;
        std::string verificationCode;
        std::string token;
    };

    struct FailureRule {
        std::string host; // empty: any host
        int status = 0;   // 0: no reply of its own (a delay alone, or a close)
        std::string body;
        std::string location; // a Location header with the status ("${tls}", "${listen}" apply)
        int delayMs = 0;
        std::string gate; // empty: none
        bool close = false;
        std::string cut; // empty, "reset" or "midAnswer"
        int times = 0; // 0: every request
    };

    struct PasswordOutcome {
        int status = 400;
        std::optional<std::string> i18nKey;
        std::optional<std::string> message;
    };

    std::vector<std::string> discoveryHosts;
    std::string orchDomain;
    std::vector<std::string> hosts;
    std::vector<Account> accounts;
    std::optional<nlohmann::ordered_json> connect;
    std::optional<nlohmann::ordered_json> routes;
    int notReadyPolls = 0;
    std::optional<PasswordOutcome> passwordChange;
    std::optional<nlohmann::ordered_json> update;
    std::optional<std::string> installerName;
    std::string installerBytes;
    std::map<std::string, std::vector<FailureRule>> failures;

    struct GatewaySettings {
        int port = 0;
        bool refuse = false;
        bool silent = false;
        int keepaliveMs = 1000;
        long long trafficBytesPerSecond = 0;
    };
    GatewaySettings gateway;

    nlohmann::ordered_json source; // the document as read
    std::string baseDir;           // where relative installer paths start

    // Reads a scenario; on failure returns null and an error that names the source and, for
    // text that is not JSON, the line and column.
    static std::shared_ptr<const Scenario> Parse(const std::string& text, const std::string& sourceName,
                                                 const std::string& baseDir, std::string* error);
    static std::shared_ptr<const Scenario> Load(const std::string& path, std::string* error);

    // The endpoint names that failure rules may use.
    static const std::vector<std::string>& EndpointNames();
};
