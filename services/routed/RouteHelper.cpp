#include "services/routed/RouteHelper.h"

#include <cerrno>
#include <cstring>
#include <linux/rtnetlink.h>
#include <net/if.h>

namespace routed {

namespace {

Outcome Refuse(Code code, std::string message) {
    return Outcome{code, std::move(message)};
}

Code CodeForErrno(int error) {
    return error == EPERM || error == EACCES ? kAccessDenied : kFailed;
}

// Interface names are at most 15 bytes of printable characters without blank or slash.
bool ValidInterfaceName(const std::string& name) {
    if (name.empty() || name.size() >= IFNAMSIZ)
        return false;
    for (const char c : name)
        if (c <= ' ' || c >= 0x7F || c == '/' || c == ':')
            return false;
    return true;
}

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

std::string Quoted(const std::string& text) {
    std::string shown = text.substr(0, 40);
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            c = '?';
    return "\"" + shown + "\"";
}

Route OwnRoute(const Prefix& prefix, std::uint32_t metric) {
    Route r;
    r.destination = prefix.address;
    r.length = prefix.length;
    r.protocol = kProtocol;
    r.metric = metric;
    return r;
}

} // namespace

Outcome RouteHelper::RemoveAllOwn() {
    std::vector<Route> all;
    std::string error;
    if (!m_table.Dump(&all, &error))
        return Refuse(kFailed, error);
    std::vector<Route> own;
    for (const Route& r : all)
        if (r.protocol == kProtocol)
            own.push_back(r);
    std::vector<int> results;
    if (!m_table.Apply(RouteTable::Change::Delete, own, &results, false, &error))
        return Refuse(kFailed, error);
    m_held.clear();
    return Outcome{kOk, "removed " + std::to_string(own.size()) + " routes left from before"};
}

Outcome RouteHelper::AddRoute(const Request& request, pid_t client) {
    // Everything is checked before anything changes.
    int mode = 0;
    if (!ParseMode(request.ipSetMode, mode))
        return Refuse(kInvalidArgument, "unknown mode " + Quoted(request.ipSetMode));
    if (!ValidInterfaceName(request.entryName))
        return Refuse(kInvalidArgument,
                      "entry name " + Quoted(request.entryName) + " is not an interface name");
    const PrefixListResult black = ParsePrefixList(request.blackList, kMaxEntries);
    if (!black.ok)
        return Refuse(kInvalidArgument, "blacklist " + black.error);
    const PrefixListResult white = ParsePrefixList(request.whiteList, kMaxEntries);
    if (!white.ok)
        return Refuse(kInvalidArgument, "whitelist " + white.error);
    const int tunnel = static_cast<int>(if_nametoindex(request.entryName.c_str()));
    if (tunnel == 0)
        return Refuse(kInterfaceNotFound, "no interface " + Quoted(request.entryName));

    std::vector<Route> routes;
    const bool useBlacklist = mode <= 0 && !black.prefixes.empty();
    if (useBlacklist) {
        std::vector<Route> table;
        std::string error;
        if (!m_table.Dump(&table, &error))
            return Refuse(kFailed, error);
        const Route* best = nullptr;
        for (const Route& r : table)
            if (r.length == 0 && r.type == RTN_UNICAST && r.interfaceIndex != 0 &&
                r.interfaceIndex != tunnel && r.protocol != kProtocol && (!best || r.metric < best->metric))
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
    const std::size_t blacklistCount = routes.size();
    auto throughTunnel = [&](const Prefix& p) {
        Route r = OwnRoute(p, kWhitelistMetric);
        r.interfaceIndex = tunnel;
        routes.push_back(r);
    };
    if (mode >= 0)
        for (const Prefix& p : white.prefixes)
            throughTunnel(p);
    if (mode == -1) {
        throughTunnel(Prefix{0x00000000u, 1});
        throughTunnel(Prefix{0x80000000u, 1});
    }

    std::vector<int> results;
    std::string error;
    const bool exchanged = m_table.Apply(RouteTable::Change::Add, routes, &results, true, &error);
    std::size_t added = 0, present = 0, failedAt = routes.size();
    for (std::size_t i = 0; i < routes.size(); ++i) {
        if (results[i] == 0)
            ++added;
        else if (results[i] == -EEXIST)
            ++present;
        else if (failedAt == routes.size() && results[i] != -ECANCELED)
            failedAt = i;
    }
    if (!exchanged || failedAt < routes.size()) {
        // Undo: remove what this request added, and what it may have added when the kernel's
        // answers were lost (-EIO). Our own routes only; a route that was there before answered
        // -EEXIST and stays.
        std::vector<Route> undo;
        for (std::size_t i = 0; i < routes.size(); ++i)
            if (results[i] == 0 || results[i] == -EIO)
                undo.push_back(routes[i]);
        std::vector<int> undone;
        std::string undoError;
        m_table.Apply(RouteTable::Change::Delete, undo, &undone, false, &undoError);
        if (!exchanged)
            return Refuse(kFailed, error + "; undone " + std::to_string(undo.size()) + " routes");
        const int errorNumber = -results[failedAt];
        return Refuse(CodeForErrno(errorNumber),
                      "route to " +
                          FormatPrefix(Prefix{routes[failedAt].destination, routes[failedAt].length}) +
                          " refused: " + std::strerror(errorNumber) + "; undone " +
                          std::to_string(undo.size()) + " routes");
    }
    for (std::size_t i = 0; i < blacklistCount; ++i)
        if (results[i] == 0)
            m_held[client].insert(Prefix{routes[i].destination, routes[i].length});
    return Outcome{kOk, "added " + std::to_string(added) + " routes (" + std::to_string(blacklistCount) +
                            " blacklist), " + std::to_string(present) + " already present"};
}

Outcome RouteHelper::RemoveRoute(const Request& request, pid_t client) {
    (void)client; // any client may take blacklist routes away: that only sends traffic as before
    const PrefixListResult black = ParsePrefixList(request.blackList, kMaxEntries);
    if (!black.ok)
        return Refuse(kInvalidArgument, "blacklist " + black.error);
    Outcome outcome = RemoveBlacklist(black.prefixes);
    // Whoever held these no longer does.
    for (auto it = m_held.begin(); it != m_held.end();) {
        for (const Prefix& p : black.prefixes)
            it->second.erase(p);
        it = it->second.empty() ? m_held.erase(it) : std::next(it);
    }
    return outcome;
}

Outcome RouteHelper::ClientEnded(pid_t client) {
    const auto it = m_held.find(client);
    if (it == m_held.end())
        return Outcome{kOk, "no routes held"};
    const std::vector<Prefix> prefixes(it->second.begin(), it->second.end());
    m_held.erase(it);
    return RemoveBlacklist(prefixes);
}

Outcome RouteHelper::RemoveBlacklist(const std::vector<Prefix>& prefixes) {
    std::vector<Route> routes;
    routes.reserve(prefixes.size());
    for (const Prefix& p : prefixes)
        routes.push_back(OwnRoute(p, kBlacklistMetric));
    std::vector<int> results;
    std::string error;
    if (!m_table.Apply(RouteTable::Change::Delete, routes, &results, false, &error))
        return Refuse(kFailed, error);
    std::size_t removed = 0;
    for (std::size_t i = 0; i < routes.size(); ++i) {
        if (results[i] == 0)
            ++removed;
        else if (results[i] != -ESRCH)
            return Refuse(CodeForErrno(-results[i]), "removing the route to " + FormatPrefix(prefixes[i]) +
                                                         ": " + std::strerror(-results[i]));
    }
    return Outcome{kOk, "removed " + std::to_string(removed) + " routes"};
}

} // namespace routed
