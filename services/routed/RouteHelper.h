#pragma once

// What the route helper does with a request, apart from the socket.
//
// - whitelist: a route for each prefix through the caller's tunnel (mode 1 and 0).
// - blacklist: a route for each prefix through the gateway and device of the default route as
//   it stands when the request comes (lowest metric, not through the tunnel) (mode -1 and 0).
// - mode -1: 0.0.0.0/1 and 128.0.0.0/1 through the tunnel as well, the default route untouched.
// - a tunnel that carries everything (mode -1, or a whitelist of the client's host routes only,
//   which is the entry's full tunnel): unreachable ::/1 and 8000::/1 as well, so IPv6 cannot leave
//   by the old interface while the tunnel is up.
//
// Whose routes: every request comes from a caller (uid, pid and start time of its process). Routes
// go only through a tunnel the caller owns (root may name any); each route made is held by its
// owners (the processes that asked for it), and removed when the last of them lets it go: by
// RemoveRoute (the caller's own blacklist routes only), when the process ends, or when its tunnel
// goes. Two callers asking for the same route share it. The owners and their routes are written to
// a record file after every change, so a restarted helper takes up the owners that still run and
// removes only the routes of those that are gone.
//
// What may be asked: prefixes of /1 or longer (the list grammar), a route that does not conflict
// with one already there (same destination and metric, another device, gateway or type, ours or
// not), and within the caller's quota. A request is checked whole before anything changes, and a
// request the kernel refuses half-way is undone before the answer goes back.
//
// Every route made here carries kProtocol, so the helper finds and removes only its own. The
// kinds differ in metric (blacklist kBlacklistMetric below whitelist kWhitelistMetric), so a prefix
// in both lists stays off the tunnel.
#include "services/routed/Codes.h"
#include "services/routed/Request.h"
#include "services/routed/RouteTable.h"
#include "tunnel/prefix/PrefixList.h"

#include <compare>
#include <cstdint>
#include <map>
#include <string>
#include <sys/types.h>
#include <tuple>
#include <vector>

namespace routed {

using prefixlist::FormatPrefix;
using prefixlist::ParsePrefixList;
using prefixlist::Prefix;
using prefixlist::PrefixListResult;

// The routing protocol number our routes carry (unassigned in the kernel's and iproute2's lists).
constexpr std::uint8_t kProtocol = 213;
constexpr std::uint32_t kBlacklistMetric = 5;
constexpr std::uint32_t kWhitelistMetric = 10;

// What one user may hold, and what all together may. Root has no per-user route and process
// limit (it may change routes without the helper) but counts against the totals.
struct Limits {
    std::size_t routesPerUser = 20000;
    std::size_t routes = 200000;
    std::size_t ownersPerUser = 8; // processes holding routes at once
    std::size_t owners = 128;
};

struct Outcome {
    Code code = kOk;
    std::string message;
};

// A process as the helper names it.
struct OwnerId {
    uid_t uid = 0;
    pid_t pid = 0;
    std::uint64_t startTime = 0;

    friend auto operator<=>(const OwnerId&, const OwnerId&) = default;
    friend bool operator==(const OwnerId&, const OwnerId&) = default;
};

// Who asks: its process, a pidfd of it (borrowed: the helper takes its own copy when the caller
// comes to hold routes) and the user's name (for NetworkManager's permissions and the log).
struct Caller {
    OwnerId id;
    int pidfd = -1;
    std::string user;
};

// The tunnel a request's entry name stands for, as the server found it.
struct Tunnel {
    bool found = false;
    int index = 0;
    std::string device;
    bool callerOwns = false; // a TUN device owned by the caller, or a NetworkManager VPN connection
                             // whose permissions name the caller's user
    std::string how;         // for the answer and the log
};

// An owner's tunnel as the helper recorded it: what a client that is gone may have left up (the
// NetworkManager connection named entryName on device, when that is not a link of the entry's name).
struct OwnerTunnel {
    OwnerId id;
    int index = 0;
    std::string device;
    std::string entryName;
};

// Interface names are at most 15 bytes of printable characters without blank, slash or colon.
bool ValidInterfaceName(const std::string& name);

class RouteHelper {
public:
    // recordPath: where the owners are written (empty: nowhere, for measurements).
    RouteHelper(RouteTable& table, std::string recordPath = {}, Limits limits = {});
    ~RouteHelper();
    RouteHelper(const RouteHelper&) = delete;
    RouteHelper& operator=(const RouteHelper&) = delete;

    // At start: takes up the owners of the record that still run (a new pidfd for each) with the
    // routes they hold, and removes every other route of ours (an earlier run's, a gone owner's).
    Outcome Start();

    // Removes every route of ours, whoever holds it, and forgets every owner.
    Outcome RemoveAllOwn();

    Outcome AddRoute(const Request& request, const Caller& caller, const Tunnel& tunnel);
    // Removes the caller's own blacklist routes of the list (and, when its tunnel is gone, all the
    // routes it still holds).
    Outcome RemoveRoute(const Request& request, const Caller& caller);
    // Whether every route the caller holds is in the table as it was made: kOk, or kRoutesMissing.
    Outcome CheckRoute(const Caller& caller);

    // The owner's process has ended: its routes go (those another owner shares stay).
    Outcome OwnerEnded(const OwnerId& owner);
    // The tunnel the owner's routes went through (index 0 when the owner is not known).
    OwnerTunnel TunnelOf(const OwnerId& owner) const;
    // The owners of the record that Start found gone, with their tunnels.
    const std::vector<OwnerTunnel>& GoneAtStart() const { return m_goneAtStart; }
    // The interface went away: the routes of the owners whose tunnel it was go.
    Outcome TunnelGone(int index);
    // Owners whose tunnel is no longer there (after lost link notifications).
    std::vector<int> TunnelsOfOwners() const;

    // The owners and the pidfds that tell when they end.
    std::vector<std::pair<OwnerId, int>> Owners() const;
    std::size_t RoutesHeld() const { return m_holders.size(); }

private:
    // A route as the kernel keys it: two routes with the same key cannot both be in the table.
    using Key = std::tuple<std::uint8_t, std::uint32_t, std::uint8_t, std::uint32_t>;
    static Key KeyOf(const Route& r) { return {r.family, r.destination, r.length, r.metric}; }

    struct Owner {
        int pidfd = -1;
        int tunnelIndex = 0;
        std::string tunnelDevice;
        std::string entryName; // what the caller called its tunnel (NetworkManager's connection)
        std::map<Key, Route> routes;
    };
    struct Holding {
        Route route;
        unsigned owners = 0;
    };

    std::size_t HeldByUser(uid_t uid) const;
    std::size_t OwnersOfUser(uid_t uid) const;
    // Lets the owner's routes of these keys go; removes those nobody else holds.
    Outcome Release(Owner& owner, const std::vector<Key>& keys);
    Outcome ReleaseAll(const OwnerId& id, bool forget);
    void Save();

    RouteTable& m_table;
    std::string m_recordPath;
    Limits m_limits;
    std::map<OwnerId, Owner> m_owners;
    std::map<Key, Holding> m_holders; // every route of ours in the table, and how many hold it
    std::vector<OwnerTunnel> m_goneAtStart;
};

} // namespace routed
