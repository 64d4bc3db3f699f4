#pragma once

// NetworkManager's active VPN connection of a name, as the helper needs it: the interface that
// carries it (the plugin's pppN device, found by the address of the connection's Ip4Config) and
// the users its profile's permissions name. Asked over the system bus (DBUS_SYSTEM_BUS_ADDRESS
// when set) on a connection of the look-up's own, so look-ups may run on several threads at once.
#include <string>
#include <vector>

namespace routed {

struct VpnTunnel {
    bool found = false;
    std::string device;
    std::vector<std::string> users; // "user:<name>:" entries of connection.permissions
    std::string error;              // why nothing was found, when NetworkManager failed to answer
};

// The activated VPN connection named `name`; of several, the one whose permissions name `user`.
// The whole look-up takes at most timeoutMs: a NetworkManager that does not answer in time counts
// as no connection (or one of nobody).
VpnTunnel FindNetworkManagerVpn(const std::string& name, const std::string& user, int timeoutMs);

} // namespace routed
