#pragma once

// What the route helper does with a request, apart from the socket.
//
// - whitelist: a route for each prefix through the interface named after the entry (mode 1
//   and 0). They vanish with the interface, so nobody removes them.
// - blacklist: a route for each prefix through the gateway and device of the default route as
//   it stands when the request comes (lowest metric, not through the tunnel) (mode -1 and 0).
//   They outlive the tunnel: the client removes them (RemoveRoute), and when the client's
//   process ends without doing so, the helper removes the ones that process asked for.
// - mode -1: 0.0.0.0/1 and 128.0.0.0/1 through the tunnel as well, the default route untouched.
//
// Every route made here carries kProtocol, so the helper finds and removes only its own. The
// two kinds also differ in metric (blacklist kBlacklistMetric below whitelist kWhitelistMetric):
// RemoveRoute takes away blacklist routes only, and a prefix in both lists stays off the tunnel.
// A route that already exists with the same destination and metric (ours from an earlier
// request, or someone else's) is left as it is; someone else's route is never changed.
//
// A request is checked whole before anything changes; a request the kernel refuses half-way
// is undone (the routes it had added are removed) before the answer goes back.
#include "services/routed/Codes.h"
#include "services/routed/PrefixList.h"
#include "services/routed/Request.h"
#include "services/routed/RouteTable.h"

#include <map>
#include <set>
#include <string>
#include <sys/types.h>

namespace routed {

// The routing protocol number our routes carry (unassigned in the kernel's and iproute2's lists).
constexpr std::uint8_t kProtocol = 213;
constexpr std::uint32_t kBlacklistMetric = 5;
constexpr std::uint32_t kWhitelistMetric = 10;

struct Outcome {
    Code code = kOk;
    std::string message;
};

class RouteHelper {
public:
    explicit RouteHelper(RouteTable& table) : m_table(table) {}

    // Removes every route of ours, whoever asked for it (at start: a crash or a reboot left them).
    Outcome RemoveAllOwn();

    Outcome AddRoute(const Request& request, pid_t client);
    Outcome RemoveRoute(const Request& request, pid_t client);

    // The client's process has ended: removes the blacklist routes it asked for and still holds.
    Outcome ClientEnded(pid_t client);

    // Whether the client holds blacklist routes (the server watches such processes).
    bool Holds(pid_t client) const { return m_held.count(client) != 0; }

private:
    Outcome RemoveBlacklist(const std::vector<Prefix>& prefixes);

    RouteTable& m_table;
    std::map<pid_t, std::set<Prefix>> m_held; // blacklist routes by the process that asked
};

} // namespace routed
