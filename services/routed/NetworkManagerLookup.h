#pragma once

// NetworkManager's active VPN connection of a name, as the helper needs it: the interface that
// carries it (the plugin's pppN device, found by the address of the connection's Ip4Config) and
// the users its profile's permissions name; and the ending of such a connection once the client
// that made it is gone. Asked over the system bus (DBUS_SYSTEM_BUS_ADDRESS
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

// What ending a gone client's VPN connection did.
struct VpnEnding {
    std::vector<std::string> ended; // the active connections NetworkManager was asked to deactivate
    std::string error;              // NetworkManager could not be asked (absent, no answer in time)
};

// Asks NetworkManager to deactivate the VPN connection a client that is gone left up: the active
// connection named `name`, carried by the interface `device` with the index `deviceIndex` (the
// tunnel the helper recorded for the client), whose profile is an L2TP VPN permitted to `user`
// and to nobody else. Nothing else is touched: another user's connection, another name, a
// connection that is not such a VPN, or one on another device (a tunnel made since, under the old
// device name, has another index). At most timeoutMs; a NetworkManager that is absent or slow
// leaves everything as it is and says so in `error`.
VpnEnding EndNetworkManagerVpn(const std::string& name, const std::string& user, const std::string& device,
                               int deviceIndex, int timeoutMs);

} // namespace routed
