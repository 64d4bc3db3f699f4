#pragma once

// The kernel's IPv4 main routing table, changed over rtnetlink.
//
// Why rtnetlink directly: the helper needs three messages (dump, new route, delete route) with
// five attributes, which the kernel's own headers describe completely; a library would add a
// dependency, and with libnl-route-3 an object and a cache entry per route, for no gain. What a
// library would give us, batching, is a loop here: many route messages go to the kernel in one
// send, only the last of each batch asks for an acknowledgement, and the kernel answers the
// others only when they fail (it handles a batch in order, so the last acknowledgement means
// every earlier message has been dealt with). 10,000 routes cost a handful of system calls.
#include <cstdint>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace routed {

// An IPv4 route, or one of the few IPv6 routes the helper makes (the unreachable halves ::/1 and
// 8000::/1): for those only the first 32 bits of an address matter, and they are what
// destination and gateway hold (the rest is zero when sent and ignored when read).
struct Route {
    std::uint8_t family = AF_INET; // or AF_INET6
    std::uint32_t destination = 0; // host byte order
    std::uint8_t length = 0;
    std::uint32_t gateway = 0; // 0: none (a route on the link)
    int interfaceIndex = 0;    // 0: none
    std::uint32_t metric = 0;
    std::uint8_t protocol = 0;
    std::uint8_t type = 0; // RTN_*; 0 when adding means RTN_UNICAST
    std::uint32_t table = 0;
};

// A network interface as the kernel describes it.
struct Link {
    int index = 0;
    std::string name;
    std::string kind;   // "tun", "veth", "ppp", ... (empty for a device without link info)
    long tunOwner = -1; // a TUN device's owner uid (TUNSETOWNER), -1 when none or not a TUN
};

class RouteTable {
public:
    RouteTable() = default;
    ~RouteTable();
    RouteTable(const RouteTable&) = delete;
    RouteTable& operator=(const RouteTable&) = delete;

    bool Open(std::string* error);

    // Every route of the family (AF_INET or AF_INET6) in the main table.
    bool Dump(std::vector<Route>* routes, std::string* error, int family = AF_INET);

    // The interface of that name, or of that index (name empty); found false when there is none.
    bool FindLink(const std::string& name, int index, Link* link, bool* found, std::string* error);

    // Adds the routes (never replacing one that exists: that one answers -EEXIST) or deletes
    // them (matching destination, length, protocol and, when not 0, metric in the main table,
    // whatever the gateway or device). results[i] is 0 or the kernel's -errno for routes[i]. Stops sending
    // after a batch in which something failed other than what failFast tolerates; the routes
    // not sent then answer -ECANCELED. Returns false when the exchange itself broke (the
    // results of the batch in flight are then -EIO: unknown).
    enum class Change { Add, Delete };
    bool Apply(Change change, const std::vector<Route>& routes, std::vector<int>* results, bool stopOnFailure,
               std::string* error);

private:
    // Sends one request and reads its answers until the dump ends or the request is answered;
    // each answer message goes to onMessage. False with a reason when the exchange fails.
    template <typename OnMessage>
    bool Exchange(const void* request, std::size_t size, bool dump, OnMessage onMessage, std::string* error);

    int m_fd = -1;
    std::uint32_t m_seq = 1;
    std::vector<char> m_buffer;
};

} // namespace routed
