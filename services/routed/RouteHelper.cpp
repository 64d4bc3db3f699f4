/*
 * Keeps the routes of client processes in the kernel table. Each process is an owner named by uid,
 * pid and start time, and m_holders counts owners per route key, so a shared route is made once
 * and deleted with its last holder. AddRoute checks the request, derives routes from the lists and
 * mode, compares them with a table dump, applies quotas, adds what is missing, undoes its own
 * additions on failure, then records the owner. The other operations give routes back through
 * Release. Save writes each change out; Start reads it back after a restart, keeps owners whose
 * process and tunnel remain and deletes every other route of ours.
 */
#include "services/routed/RouteHelper.h"

#include "services/routed/Process.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <set>
#include <sstream>
#include <unistd.h>

namespace routed {

namespace {

Outcome Refuse(Code code, std::string message) {
    return Outcome{code, std::move(message)};
}

// Permission errors map to kAccessDenied, so a caller can tell them from other failures. AddRoute
// maps EEXIST to kConflict itself.
Code CodeForErrno(int error) {
    return error == EPERM || error == EACCES ? kAccessDenied : kFailed;
}

// Only these exact texts are accepted: "+1", "01" or " 1" are refused. In AddRoute, mode -1 and 0
// use the blacklist, while 0 and 1 use the whitelist.
bool ParseMode(const std::string& text, int& mode) {
    if (text == "-1")
        mode = -1;
    else if (text == "0")
        mode = 0;
    else if (text == "1")
        mode = 1;
    else
        return false;
    return true;
}

// Cuts the text to 40 bytes and replaces control and non-ASCII bytes with '?', so request text
// shows as one printable line in a message. A multi-byte character becomes several '?'.
std::string Quoted(const std::string& text) {
    std::string shown = text.substr(0, 40);
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            c = '?';
    return "\"" + shown + "\"";
}

// The gateway and interface are left for the caller to fill, as AddRoute does differently for
// blacklist and whitelist routes.
Route OwnRoute(const Prefix& prefix, std::uint32_t metric) {
    Route r;
    r.destination = prefix.address;
    r.length = prefix.length;
    r.protocol = kProtocol;
    r.metric = metric;
    r.type = RTN_UNICAST;
    return r;
}

// The IPv6 half of the address space starting at the address's first 32 bits, unreachable.
Route UnreachableHalf(std::uint32_t first) {
    Route r;
    r.family = AF_INET6;
    // Only the first 32 bits of the address are kept here, and with length 1 only the top bit
    // counts: 0 stands for ::/1 and 0x80000000 for 8000::/1, as Describe prints them.
    r.destination = first;
    r.length = 1;
    r.protocol = kProtocol;
    r.metric = kWhitelistMetric;
    r.type = RTN_UNREACHABLE;
    return r;
}

std::string Describe(const Route& r) {
    std::string text;
    if (r.family == AF_INET6) {
        // The only IPv6 routes made are the two halves, so any nonzero destination is shown as the
        // upper one.
        text = r.destination ? "8000::/1" : "::/1";
    } else {
        text = FormatPrefix(Prefix{r.destination, r.length});
    }
    return text + " metric " + std::to_string(r.metric);
}

// Whether a route in the table is the one we would make (the protocol aside).
bool SameRoute(const Route& table, const Route& wanted) {
    // A wanted route with type 0 counts as unicast. Routes of any other type match on type alone,
    // since they have no device or gateway to compare.
    const std::uint8_t type = wanted.type ? wanted.type : std::uint8_t{RTN_UNICAST};
    if (table.type != type)
        return false;
    if (type != RTN_UNICAST)
        return true;
    return table.interfaceIndex == wanted.interfaceIndex && table.gateway == wanted.gateway;
}

// Every route of ours in the table, of both families.
bool OwnRoutesInTable(RouteTable& table, std::vector<Route>* own, std::string* error) {
    // Each family is dumped separately. A failure in the second returns false with the IPv4 routes
    // already appended to own.
    for (const int family : {AF_INET, AF_INET6}) {
        std::vector<Route> all;
        if (!table.Dump(&all, error, family))
            return false;
        for (const Route& r : all)
            if (r.protocol == kProtocol)
                own->push_back(r);
    }
    return true;
}

std::string Who(const OwnerId& id) {
    return "uid " + std::to_string(id.uid) + " pid " + std::to_string(id.pid);
}

} // namespace

bool ValidInterfaceName(const std::string& name) {
    // IFNAMSIZ counts the terminating zero, so a name has at most 15 bytes. Blanks are refused,
    // which also keeps the blank-separated record readable. Where char is signed, bytes from 0x80
    // are negative and so are refused by c <= ' '.
    if (name.empty() || name.size() >= IFNAMSIZ)
        return false;
    for (const char c : name)
        if (c <= ' ' || c >= 0x7F || c == '/' || c == ':')
            return false;
    return true;
}

RouteHelper::RouteHelper(RouteTable& table, std::string recordPath, Limits limits)
    : m_table(table), m_recordPath(std::move(recordPath)), m_limits(limits) {}

// Only the pidfds are closed; the record is left as it is, so a later Start can take up the
// owners.
RouteHelper::~RouteHelper() {
    for (auto& [id, owner] : m_owners)
        if (owner.pidfd >= 0)
            close(owner.pidfd);
}

// The record: one "owner" line per owner, followed by a "route" line per route it holds.
//   owner <uid> <pid> <start time> <tunnel index> <tunnel device> <entry name>
//   route <family> <destination> <length> <metric> <gateway> <device index> <type>
// Names are interface names (no blanks); numbers are decimal. Written whole to a new file and
// renamed over the old one, so a crash leaves one or the other.
void RouteHelper::Save() {
    // An empty path means the helper keeps no record.
    if (m_recordPath.empty())
        return;
    // Start skips this line, as it does any line that starts with neither owner nor route.
    std::string text = "quorvane-routed owners 1\n";
    for (const auto& [id, owner] : m_owners) {
        text += "owner " + std::to_string(id.uid) + ' ' + std::to_string(id.pid) + ' ' +
                std::to_string(id.startTime) + ' ' + std::to_string(owner.tunnelIndex) + ' ' +
                (owner.tunnelDevice.empty() ? "-" : owner.tunnelDevice) + ' ' +
                (owner.entryName.empty() ? "-" : owner.entryName) + '\n';
        for (const auto& [key, r] : owner.routes) {
            char line[128];
            // Seven numbers of at most eleven characters each and the words fit in 128 bytes.
            std::snprintf(line, sizeof line, "route %u %u %u %u %u %d %u\n", r.family, r.destination, r.length,
                          r.metric, r.gateway, r.interfaceIndex, r.type);
            text += line;
        }
    }
    const std::string temporary = m_recordPath + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << text;
        // When writing fails, the old record stays in place, and the next Save tries again.
        if (!out.flush())
            return;
    }
    std::rename(temporary.c_str(), m_recordPath.c_str());
}

Outcome RouteHelper::Start() {
    // What the record says (a file that does not parse counts as no owner at all: everything of
    // ours then goes, which fails closed).
    struct Recorded {
        OwnerId id;
        Owner owner;
    };
    std::vector<Recorded> recorded;
    if (!m_recordPath.empty()) {
        std::ifstream in(m_recordPath);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string word;
            fields >> word;
            if (word == "owner") {
                Recorded r;
                std::string device, entry;
                // An owner line missing a field is dropped. Route lines always go to the last
                // owner line that was read.
                if (fields >> r.id.uid >> r.id.pid >> r.id.startTime >> r.owner.tunnelIndex >> device >> entry) {
                    r.owner.tunnelDevice = device == "-" ? "" : device;
                    r.owner.entryName = entry == "-" ? "" : entry;
                    recorded.push_back(std::move(r));
                }
            } else if (word == "route" && !recorded.empty()) {
                Route route;
                unsigned family = 0, length = 0, type = 0;
                if (fields >> family >> route.destination >> length >> route.metric >> route.gateway >>
                        route.interfaceIndex >> type &&
                    (family == AF_INET || family == AF_INET6) && length <= 32) {
                    route.family = static_cast<std::uint8_t>(family);
                    route.length = static_cast<std::uint8_t>(length);
                    route.type = static_cast<std::uint8_t>(type);
                    // The record does not carry the protocol; every route in it is ours, so
                    // kProtocol is set here.
                    route.protocol = kProtocol;
                    recorded.back().owner.routes[KeyOf(route)] = route;
                }
            }
        }
    }

    std::size_t takenUp = 0, gone = 0;
    for (Recorded& r : recorded) {
        // The pidfd first, then the start time: while the pidfd's process runs its pid is not
        // handed out again, so a matching start time read after it is that process's.
        const int pidfd = PidfdOpen(r.id.pid);
        std::uint64_t start = 0;
        // A pid that now belongs to another process has another start time, so its owner counts as
        // gone. It is noted in m_goneAtStart with its tunnel and entry name.
        if (pidfd < 0 || !ProcessStartTime(r.id.pid, &start) || start != r.id.startTime || !PidfdAlive(pidfd)) {
            if (pidfd >= 0)
                close(pidfd);
            ++gone;
            m_goneAtStart.push_back({r.id, r.owner.tunnelIndex, r.owner.tunnelDevice, r.owner.entryName});
            continue;
        }
        // Its tunnel must still be there, as the same device.
        Link link;
        bool found = false;
        std::string error;
        // A failed look-up, a vanished link or a link of another name under the recorded index all
        // drop the owner. Its routes then fall among the stale ones below.
        if (!m_table.FindLink("", r.owner.tunnelIndex, &link, &found, &error) || !found ||
            link.name != r.owner.tunnelDevice) {
            close(pidfd);
            ++gone;
            continue;
        }
        r.owner.pidfd = pidfd;
        m_owners[r.id] = std::move(r.owner);
        ++takenUp;
    }

    // Every route of ours that no live owner holds goes; the held ones are counted.
    std::vector<Route> own, stale;
    std::string error;
    if (!OwnRoutesInTable(m_table, &own, &error))
        return Refuse(kFailed, error);
    // A route of ours stays only when a kept owner holds a route under the same key that SameRoute
    // matches. A route through a changed device or gateway is therefore deleted.
    for (const Route& r : own) {
        bool held = false;
        for (auto& [id, owner] : m_owners) {
            const auto it = owner.routes.find(KeyOf(r));
            held = held || (it != owner.routes.end() && SameRoute(r, it->second));
        }
        if (!held)
            stale.push_back(r);
    }
    // Routes a live owner holds but the table lost stay in its record: CheckRoute reports them
    // and the owner puts them back.
    for (auto& [id, owner] : m_owners)
        for (const auto& [key, route] : owner.routes) {
            // The counts are rebuilt from the records: a route that two kept owners hold gets
            // owners = 2.
            Holding& h = m_holders[key];
            h.route = route;
            ++h.owners;
        }
    std::vector<int> results;
    if (!m_table.Apply(RouteTable::Change::Delete, stale, &results, false, &error))
        return Refuse(kFailed, error);
    // The rewritten record no longer lists the owners found gone.
    Save();
    return Outcome{kOk, "took up " + std::to_string(takenUp) + " running owners, " + std::to_string(gone) +
                            " gone; removed " + std::to_string(stale.size()) + " routes left from before"};
}

Outcome RouteHelper::RemoveAllOwn() {
    // The table is changed first; the owners and counts are cleared only when the deletion
    // succeeded.
    std::vector<Route> own;
    std::string error;
    if (!OwnRoutesInTable(m_table, &own, &error))
        return Refuse(kFailed, error);
    std::vector<int> results;
    if (!m_table.Apply(RouteTable::Change::Delete, own, &results, false, &error))
        return Refuse(kFailed, error);
    for (auto& [id, owner] : m_owners)
        if (owner.pidfd >= 0)
            close(owner.pidfd);
    m_owners.clear();
    m_holders.clear();
    Save();
    return Outcome{kOk, "removed " + std::to_string(own.size()) + " routes"};
}

// Routes are counted per owner, so a route shared by two processes of one uid counts twice.
std::size_t RouteHelper::HeldByUser(uid_t uid) const {
    std::size_t held = 0;
    for (const auto& [id, owner] : m_owners)
        if (id.uid == uid)
            held += owner.routes.size();
    return held;
}

std::size_t RouteHelper::OwnersOfUser(uid_t uid) const {
    std::size_t count = 0;
    for (const auto& [id, owner] : m_owners)
        count += id.uid == uid;
    return count;
}

Outcome RouteHelper::AddRoute(const Request& request, const Caller& caller, const Tunnel& tunnel) {
    // Everything is checked before anything changes.
    int mode = 0;
    // Every argument is checked before the tunnel's state, and all checks come before any change.
    if (!ParseMode(request.ipSetMode, mode))
        return Refuse(kInvalidArgument, "unknown mode " + Quoted(request.ipSetMode));
    if (!ValidInterfaceName(request.entryName))
        return Refuse(kInvalidArgument,
                      "entry name " + Quoted(request.entryName) + " is not an interface name");
    const PrefixListResult black = ParsePrefixList(request.blackList, kMaxEntries);
    if (!black.ok())
        return Refuse(kInvalidArgument, "blacklist " + black.error);
    const PrefixListResult white = ParsePrefixList(request.whiteList, kMaxEntries);
    if (!white.ok())
        return Refuse(kInvalidArgument, "whitelist " + white.error);
    if (!tunnel.found)
        return Refuse(kInterfaceNotFound, "no interface " + Quoted(request.entryName));
    // Root may route through any tunnel; another uid only through one the lookup found to be its
    // own.
    if (!tunnel.callerOwns && caller.id.uid != 0)
        return Refuse(kAccessDenied, Quoted(request.entryName) + " (" + tunnel.device + ", " + tunnel.how +
                                         ") is not a tunnel of uid " + std::to_string(caller.id.uid));

    std::vector<Route> routes;
    const bool useBlacklist = mode <= 0 && !black.prefixes.empty();
    std::vector<Route> table;
    std::string error;
    if (!m_table.Dump(&table, &error))
        return Refuse(kFailed, error);
    if (useBlacklist) {
        // Picks the default route (length 0) with the lowest metric that has a device other than
        // the tunnel and is not ours; on equal metrics the first found is kept. Blacklisted
        // prefixes then go around the tunnel through its gateway and device.
        const Route* best = nullptr;
        for (const Route& r : table)
            if (r.length == 0 && r.type == RTN_UNICAST && r.interfaceIndex != 0 &&
                r.interfaceIndex != tunnel.index && r.protocol != kProtocol && (!best || r.metric < best->metric))
                best = &r;
        if (!best)
            return Refuse(kNoDefaultRoute, "no default route outside the tunnel for the blacklist");
        for (const Prefix& p : black.prefixes) {
            Route r = OwnRoute(p, kBlacklistMetric);
            r.gateway = best->gateway;
            r.interfaceIndex = best->interfaceIndex;
            routes.push_back(r);
        }
    }
    auto throughTunnel = [&](const Prefix& p) {
        Route r = OwnRoute(p, kWhitelistMetric);
        r.interfaceIndex = tunnel.index;
        routes.push_back(r);
    };
    if (mode >= 0)
        for (const Prefix& p : white.prefixes)
            throughTunnel(p);
    // The tunnel carries everything in mode -1, and when the service sent no whitelist (the
    // client's whitelist is then its host routes after an empty list: the entry's full tunnel).
    const bool carriesAll = mode == -1 || (white.emptyServiceList && mode >= 0);
    if (mode == -1) {
        // The two /1 halves cover all IPv4 addresses and are more specific than the default route,
        // so they win over it while leaving it in place for the blacklist search.
        throughTunnel(Prefix{0x00000000u, 1});
        throughTunnel(Prefix{0x80000000u, 1});
    }
    std::vector<Route> table6;
    if (carriesAll) {
        // The IPv6 table is read only when the unreachable halves are asked for, to find conflicts
        // with them.
        if (!m_table.Dump(&table6, &error, AF_INET6))
            return Refuse(kFailed, error);
        routes.push_back(UnreachableHalf(0x00000000u));
        routes.push_back(UnreachableHalf(0x80000000u));
    }

    // A caller whose earlier tunnel has gone (and whose routes went with it, the kernel's
    // notification not handled yet) starts afresh.
    if (const auto it = m_owners.find(caller.id); it != m_owners.end() && it->second.tunnelIndex != tunnel.index) {
        Link link;
        bool found = false;
        if (m_table.FindLink("", it->second.tunnelIndex, &link, &found, &error) &&
            (!found || link.name != it->second.tunnelDevice)) {
            // Releasing every key empties the owner's routes, so ReleaseAll drops the owner and
            // closes its pidfd even with forget false. The caller is then treated as new below.
            ReleaseAll(caller.id, false);
            // The table is dumped again because ReleaseAll deleted routes; error is cleared first.
            if (!m_table.Dump(&table, &(error = {})))
                return Refuse(kFailed, error);
        }
    }

    // What is there already: the route we would make (ours: shared; someone else's: left to
    // them), or a conflicting one, which refuses the request.
    std::map<Key, const Route*> present;
    // present points into table and table6, which therefore must not change while it is used.
    // emplace keeps the first route of a key.
    for (const std::vector<Route>* t : {&table, &table6})
        for (const Route& r : *t)
            present.emplace(KeyOf(r), &r);
    Owner* existing = nullptr;
    if (const auto it = m_owners.find(caller.id); it != m_owners.end())
        existing = &it->second;
    std::vector<Route> toAdd;
    std::vector<Route> toHold; // routes new to this owner, ours in the table or to be added
    std::size_t foreign = 0;
    for (const Route& r : routes) {
        const Key key = KeyOf(r);
        const auto there = present.find(key);
        if (there != present.end()) {
            // The same key with another device, gateway or type refuses the whole request before
            // anything is added.
            if (!SameRoute(*there->second, r)) {
                char device[IF_NAMESIZE] = "?";
                if_indextoname(static_cast<unsigned>(there->second->interfaceIndex), device);
                return Refuse(kConflict, "route to " + Describe(r) + " conflicts with one through " +
                                             (there->second->interfaceIndex ? device : "no device") +
                                             (there->second->protocol == kProtocol ? " (ours)" : ""));
            }
            // A matching route that is not ours is neither added nor held; its maker keeps it.
            if (there->second->protocol != kProtocol) {
                ++foreign;
                continue;
            }
        } else {
            toAdd.push_back(r);
        }
        // toHold collects what the owner does not hold yet. For example, when a second process
        // asks for a prefix the first one made, toAdd stays empty, toHold has the route and its
        // count goes to 2.
        if (!existing || !existing->routes.count(key))
            toHold.push_back(r);
    }

    // Quotas, counted on what the caller will hold afterwards.
    if (!existing && m_owners.size() >= m_limits.owners)
        return Refuse(kQuotaExceeded, "the helper serves " + std::to_string(m_owners.size()) +
                                          " processes holding routes, its most");
    if (caller.id.uid != 0) {
        if (!existing && OwnersOfUser(caller.id.uid) >= m_limits.ownersPerUser)
            return Refuse(kQuotaExceeded, "uid " + std::to_string(caller.id.uid) + " has " +
                                              std::to_string(m_limits.ownersPerUser) +
                                              " processes holding routes, its most");
        // held is what the uid would hold after the request, counting routes shared with its other
        // processes again.
        const std::size_t held = HeldByUser(caller.id.uid) + toHold.size();
        if (held > m_limits.routesPerUser)
            return Refuse(kQuotaExceeded, "uid " + std::to_string(caller.id.uid) + " would hold " +
                                              std::to_string(held) + " routes, more than its " +
                                              std::to_string(m_limits.routesPerUser));
    }
    // Only keys no owner holds yet count against the helper-wide limit, which counts distinct
    // routes.
    std::size_t newRoutes = 0;
    for (const Route& r : toHold)
        newRoutes += !m_holders.count(KeyOf(r));
    if (m_holders.size() + newRoutes > m_limits.routes)
        return Refuse(kQuotaExceeded, "the helper would hold " + std::to_string(m_holders.size() + newRoutes) +
                                          " routes, more than its " + std::to_string(m_limits.routes));
    int pidfd = -1;
    if (!existing) {
        // The caller's pidfd is duplicated close-on-exec at 3 or above, so the helper's copy
        // outlives the connection. An existing owner keeps the pidfd it has.
        pidfd = caller.pidfd >= 0 ? fcntl(caller.pidfd, F_DUPFD_CLOEXEC, 3) : -1;
        if (pidfd < 0)
            return Refuse(kFailed, "cannot watch the caller's process: " + std::string(std::strerror(errno)));
    }

    std::vector<int> results;
    const bool exchanged = m_table.Apply(RouteTable::Change::Add, toAdd, &results, true, &error);
    std::size_t failedAt = toAdd.size();
    // The loop stops at the first result other than 0 and -ECANCELED.
    for (std::size_t i = 0; i < toAdd.size() && failedAt == toAdd.size(); ++i)
        if (results[i] != 0 && results[i] != -ECANCELED)
            failedAt = i; // -EEXIST too: a route came between the look and the change
    if (!exchanged || failedAt < toAdd.size()) {
        // Undo: remove what this request added, and what it may have added when the kernel's
        // answers were lost (-EIO).
        std::vector<Route> undo;
        // A 0 means this request added the route; -EIO leaves it unknown, so that route is deleted
        // too.
        for (std::size_t i = 0; i < toAdd.size(); ++i)
            if (results[i] == 0 || results[i] == -EIO)
                undo.push_back(toAdd[i]);
        std::vector<int> undone;
        std::string undoError;
        m_table.Apply(RouteTable::Change::Delete, undo, &undone, false, &undoError);
        if (pidfd >= 0)
            close(pidfd);
        if (!exchanged)
            return Refuse(kFailed, error + "; undone " + std::to_string(undo.size()) + " routes");
        // The first failing route's errno decides the code, with EEXIST reported as a conflict.
        const int errorNumber = -results[failedAt];
        return Refuse(errorNumber == EEXIST ? kConflict : CodeForErrno(errorNumber),
                      "route to " + Describe(toAdd[failedAt]) + " refused: " + std::strerror(errorNumber) +
                          "; undone " + std::to_string(undo.size()) + " routes");
    }

    // The caller is an owner from now on, even of nothing but someone else's routes: its check
    // then tells "all in place".
    Owner& owner = m_owners[caller.id];
    if (pidfd >= 0)
        owner.pidfd = pidfd;
    owner.tunnelIndex = tunnel.index;
    owner.tunnelDevice = tunnel.device;
    owner.entryName = request.entryName;
    // Counts rise only for routes new to this owner, so asking twice does not count twice.
    for (const Route& r : toHold) {
        Holding& h = m_holders[KeyOf(r)];
        ++h.owners;
    }
    // What it holds is the route as now made (a route put back through a new device, say).
    for (const Route& r : routes) {
        const Key key = KeyOf(r);
        const auto there = present.find(key);
        if (there != present.end() && there->second->protocol != kProtocol)
            continue;
        // An earlier route under the same key is replaced, for example one through an old tunnel
        // index. Routes from earlier requests that this one does not name stay held.
        owner.routes[key] = r;
        m_holders[key].route = r;
    }
    Save();
    std::size_t blacklist = 0;
    // Counts the IPv4 routes at kBlacklistMetric; the IPv6 halves use kWhitelistMetric.
    for (const Route& r : routes)
        blacklist += r.metric == kBlacklistMetric && r.family == AF_INET;
    return Outcome{kOk, "added " + std::to_string(toAdd.size()) + " routes through " + tunnel.device + " (" +
                            tunnel.how + "), " + std::to_string(routes.size()) + " asked (" +
                            std::to_string(blacklist) + " blacklist" + (carriesAll ? ", IPv6 unreachable" : "") +
                            "), " + std::to_string(routes.size() - toAdd.size() - foreign) + " shared, " +
                            std::to_string(foreign) + " someone else's"};
}

Outcome RouteHelper::Release(Owner& owner, const std::vector<Key>& keys) {
    std::vector<Route> remove;
    // Keys the owner does not hold are skipped. A route is deleted from the table only when its
    // count drops to 0, and the route deleted is the one recorded in m_holders.
    for (const Key& key : keys) {
        const auto it = owner.routes.find(key);
        if (it == owner.routes.end())
            continue;
        const auto held = m_holders.find(key);
        if (held != m_holders.end() && --held->second.owners == 0) {
            remove.push_back(held->second.route);
            m_holders.erase(held);
        }
        owner.routes.erase(it);
    }
    // The records change before the table does, so a failed deletion still leaves the keys
    // released.
    std::vector<int> results;
    std::string error;
    if (!m_table.Apply(RouteTable::Change::Delete, remove, &results, false, &error))
        return Refuse(kFailed, error);
    std::size_t removed = 0;
    for (std::size_t i = 0; i < remove.size(); ++i) {
        if (results[i] == 0)
            ++removed;
        else if (results[i] != -ESRCH)
            return Refuse(CodeForErrno(-results[i]),
                          "removing the route to " + Describe(remove[i]) + ": " + std::strerror(-results[i]));
    }
    return Outcome{kOk, "removed " + std::to_string(removed) + " routes"};
}

Outcome RouteHelper::ReleaseAll(const OwnerId& id, bool forget) {
    const auto it = m_owners.find(id);
    if (it == m_owners.end())
        return Outcome{kOk, "no routes held"};
    // The keys are copied first because Release erases entries from the map being walked.
    std::vector<Key> keys;
    for (const auto& [key, r] : it->second.routes)
        keys.push_back(key);
    Outcome outcome = Release(it->second, keys);
    // Without forget, the owner stays only while some of its routes remain.
    if (forget || it->second.routes.empty()) {
        if (it->second.pidfd >= 0)
            close(it->second.pidfd);
        m_owners.erase(it);
    }
    Save();
    return outcome;
}

Outcome RouteHelper::RemoveRoute(const Request& request, const Caller& caller) {
    const PrefixListResult black = ParsePrefixList(request.blackList, kMaxEntries);
    if (!black.ok())
        return Refuse(kInvalidArgument, "blacklist " + black.error);
    // A caller that holds nothing gets kOk, so removing twice is harmless.
    const auto it = m_owners.find(caller.id);
    if (it == m_owners.end())
        return Outcome{kOk, "removed 0 routes: none held"};
    Owner& owner = it->second;
    // When the tunnel is gone, nothing the caller holds has a reason left.
    Link link;
    bool found = false;
    std::string error;
    // A tunnel that is gone releases everything and forgets the owner. A failed link look-up goes
    // on with just the named routes.
    if (m_table.FindLink("", owner.tunnelIndex, &link, &found, &error) &&
        (!found || link.name != owner.tunnelDevice))
        return ReleaseAll(caller.id, true);
    std::vector<Key> keys;
    // Keys are made as AddRoute makes blacklist routes. Whitelist routes stay until the tunnel
    // goes or the process ends.
    for (const Prefix& p : black.prefixes)
        keys.push_back(KeyOf(OwnRoute(p, kBlacklistMetric)));
    Outcome outcome = Release(owner, keys);
    if (owner.routes.empty()) {
        if (owner.pidfd >= 0)
            close(owner.pidfd);
        m_owners.erase(it);
    }
    Save();
    return outcome;
}

Outcome RouteHelper::CheckRoute(const Caller& caller) {
    const auto it = m_owners.find(caller.id);
    if (it == m_owners.end())
        return Refuse(kRoutesMissing, "this process holds no routes (never asked, or they are gone)");
    const Owner& owner = it->second;
    std::vector<Route> own;
    std::string error;
    // Only routes of ours are compared, so someone else's routes never appear among an owner's
    // routes here.
    if (!OwnRoutesInTable(m_table, &own, &error))
        return Refuse(kFailed, error);
    std::map<Key, Route> present;
    for (const Route& r : own)
        present.emplace(KeyOf(r), r);
    std::size_t missing = 0;
    std::string first;
    for (const auto& [key, r] : owner.routes) {
        const auto there = present.find(key);
        if (there == present.end() || !SameRoute(there->second, r)) {
            // The first missing route, in key order, is named in the reply.
            if (!missing++)
                first = Describe(r);
        }
    }
    if (missing)
        return Refuse(kRoutesMissing, std::to_string(missing) + " of " + std::to_string(owner.routes.size()) +
                                          " routes missing, the first " + first);
    return Outcome{kOk, "all " + std::to_string(owner.routes.size()) + " routes in place"};
}

Outcome RouteHelper::OwnerEnded(const OwnerId& owner) {
    return ReleaseAll(owner, true);
}

OwnerTunnel RouteHelper::TunnelOf(const OwnerId& owner) const {
    const auto it = m_owners.find(owner);
    // An unknown owner gets index 0 and empty names.
    if (it == m_owners.end())
        return OwnerTunnel{owner, 0, {}, {}};
    return OwnerTunnel{owner, it->second.tunnelIndex, it->second.tunnelDevice, it->second.entryName};
}

Outcome RouteHelper::TunnelGone(int index) {
    std::vector<OwnerId> affected;
    for (const auto& [id, owner] : m_owners)
        if (owner.tunnelIndex == index)
            affected.push_back(id);
    Outcome outcome{kOk, "no owner's tunnel"};
    // Every affected owner is released and forgotten, but only the last outcome is returned,
    // prefixed with its owner.
    for (const OwnerId& id : affected) {
        outcome = ReleaseAll(id, true);
        outcome.message = Who(id) + ": " + outcome.message;
    }
    return outcome;
}

std::vector<int> RouteHelper::TunnelsOfOwners() const {
    // The set drops repeats and sorts the indexes.
    std::set<int> tunnels;
    for (const auto& [id, owner] : m_owners)
        tunnels.insert(owner.tunnelIndex);
    return {tunnels.begin(), tunnels.end()};
}

std::vector<std::pair<OwnerId, int>> RouteHelper::Owners() const {
    std::vector<std::pair<OwnerId, int>> out;
    // The pidfds stay the helper's; the caller gets them only to watch, not to close.
    for (const auto& [id, owner] : m_owners)
        out.emplace_back(id, owner.pidfd);
    return out;
}

} // namespace routed
