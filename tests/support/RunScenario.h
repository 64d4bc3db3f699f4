#pragma once

// What the whole-run tests share with programs of theirs that link no test framework: the
// simulator's scenario of a run and the uplink a network namespace gets.
namespace netnsrun {

// The account, gateway and routes of the runs: alice signs in directly, the gateway streams
// traffic, the whitelist goes through the tunnel and the blacklist through the uplink.
inline constexpr const char* kScenario = R"({
  "discoveryHosts": ["discovery.quorvane.example", "discovery-backup.quorvane.example"],
  "orchDomain": "orch.quorvane.example",
  "accounts": [{"customerId": "10086", "userName": "alice@example.com", "password": "Alice-2024",
                "token": "tok-alice"}],
  "connect": {"vgwIp": "${gateway}", "checkRepeatTimes": 8, "specialCaseCode": 0,
              "publicIp": "203.0.113.10", "ipsecName": "tun-alice", "ipsecPassword": "Tunnel-Pass-1",
              "psk": "Shared-Key-1"},
  "routes": {"ipSetMode": 0, "whiteIpSet": ["192.0.2.128/25"], "blackIpSet": ["203.0.113.0/24"]},
  "readiness": {"notReadyPolls": 0},
  "gateway": {"trafficBytesPerSecond": 200000}
})";

// Makes the namespace's loopback and an uplink v0 (10.99.0.2/24) with the default route via
// 10.99.0.1; the shell's answer is "ok" when all of it worked.
inline constexpr const char* kUplinkCommand =
    "ip link set lo up && ip link add v0 type veth peer name v1 && ip addr add 10.99.0.2/24 dev v0 "
    "&& ip link set v0 up && ip link set v1 up && ip route add default via 10.99.0.1 && echo ok";

} // namespace netnsrun
