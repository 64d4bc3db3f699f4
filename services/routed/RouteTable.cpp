/*
 * Reads and changes the kernel's routing table over one rtnetlink socket that Open creates and
 * connects, so Open must succeed before any other call. Dump and FindLink each build a single
 * request and hand it to Exchange, which reads answers until the request is answered or the dump
 * ends. Apply builds its own batches of route messages and reads their error answers itself. All
 * three share the socket m_fd, the receive buffer m_buffer and the counter m_seq, which every
 * message advances; answers are matched to requests only by sequence number.
 */
#include "services/routed/RouteTable.h"

#include <algorithm>
#include <array>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace routed {

namespace {

// Routes per send. The kernel takes a send of at most its send buffer; 1024 route messages are
// about 70 KiB, well inside the buffer we ask for, and the failures of a whole batch (one small
// error message each) fit in the receive buffer.
constexpr std::size_t kBatch = 1024;
constexpr int kSendBuffer = 1 << 20;
constexpr int kReceiveBuffer = 8 << 20;

// Appends one attribute with a fixed-size payload. The header records the unpadded RTA_LENGTH,
// while the buffer grows by the padded RTA_SPACE so the next attribute or message starts aligned.
// The padding bytes are zero because resize value-initializes them.
template <typename T> void AddAttribute(std::vector<char>& out, unsigned short type, const T& value) {
    rtattr attribute{};
    attribute.rta_len = static_cast<unsigned short>(RTA_LENGTH(sizeof(T)));
    attribute.rta_type = type;
    const std::size_t at = out.size();
    out.resize(at + RTA_SPACE(sizeof(T)));
    std::memcpy(out.data() + at, &attribute, sizeof attribute);
    std::memcpy(out.data() + at + RTA_LENGTH(0), &value, sizeof(T));
}

// The next whole message of a received datagram at offset at (advanced past it), or null.
const nlmsghdr* NextMessage(const std::vector<char>& buffer, std::size_t size, std::size_t& at) {
    // Fewer bytes left than one header: the datagram is used up.
    if (size < at + sizeof(nlmsghdr))
        return nullptr;
    const auto* h = reinterpret_cast<const nlmsghdr*>(buffer.data() + at);
    // A length shorter than a header would never advance at, and one running past the received
    // bytes would read outside the buffer; either ends the walk.
    if (h->nlmsg_len < sizeof(nlmsghdr) || h->nlmsg_len > size - at)
        return nullptr;
    // Steps by the aligned length. A last message that ends the datagram unpadded can leave at
    // past size, which the first check then catches.
    at += NLMSG_ALIGN(h->nlmsg_len);
    return h;
}

std::string ErrnoText(const char* what, int error) {
    return std::string(what) + ": " + std::strerror(error);
}

} // namespace

RouteTable::~RouteTable() {
    if (m_fd >= 0)
        close(m_fd);
}

bool RouteTable::Open(std::string* error) {
    // SOCK_CLOEXEC keeps the socket from being inherited by any program the process executes.
    m_fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (m_fd < 0) {
        *error = ErrnoText("netlink socket", errno);
        return false;
    }
    // Privileged callers may exceed the system's buffer limits; others get what the limits allow.
    if (setsockopt(m_fd, SOL_SOCKET, SO_SNDBUFFORCE, &kSendBuffer, sizeof kSendBuffer) != 0)
        setsockopt(m_fd, SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
    // The large receive buffer lets the error answers of a whole batch in Apply arrive without
    // loss. If it cannot be had, recv can fail with ENOBUFS and Apply reports the batch as
    // unknown.
    if (setsockopt(m_fd, SOL_SOCKET, SO_RCVBUFFORCE, &kReceiveBuffer, sizeof kReceiveBuffer) != 0)
        setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);
    // Error answers without a copy of the failed request: they stay small.
    const int one = 1;
    // Its result is ignored: without this option, error answers only grow larger by carrying the
    // failed request.
    setsockopt(m_fd, SOL_NETLINK, NETLINK_CAP_ACK, &one, sizeof one);
    // nl_pid left at 0 names the kernel, so connect fixes the destination and later sends need no
    // address.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (connect(m_fd, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) != 0) {
        *error = ErrnoText("netlink connect", errno);
        return false;
    }
    // One datagram of answers is read into this buffer at a time; Exchange and Apply both use it.
    m_buffer.resize(1 << 16);
    return true;
}

// Answers with another sequence number, such as late answers to an earlier request, are skipped. A
// dump keeps receiving datagrams until NLMSG_DONE; any other request returns after the first
// matching message it hands to onMessage. An error message with code 0 is a plain acknowledgement
// and counts as success.
template <typename OnMessage>
bool RouteTable::Exchange(const void* request, std::size_t size, bool dump, OnMessage onMessage,
                          std::string* error) {
    if (send(m_fd, request, size, 0) < 0) {
        *error = ErrnoText("netlink request", errno);
        return false;
    }
    while (true) {
        const ssize_t got = recv(m_fd, m_buffer.data(), m_buffer.size(), 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            *error = ErrnoText("netlink answer", errno);
            return false;
        }
        std::size_t at = 0;
        while (const nlmsghdr* h = NextMessage(m_buffer, static_cast<std::size_t>(got), at)) {
            if (h->nlmsg_seq != m_seq)
                continue;
            if (h->nlmsg_type == NLMSG_DONE)
                return true;
            if (h->nlmsg_type == NLMSG_ERROR) {
                const auto* e = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
                if (e->error == 0)
                    return true;
                *error = ErrnoText("netlink answer", -e->error);
                // The kernel's code also goes out in errno, since the error text alone cannot be
                // tested; FindLink checks it for ENODEV.
                errno = -e->error;
                return false;
            }
            onMessage(h);
            if (!dump)
                return true;
        }
    }
}

// The callback keeps only RTM_NEWROUTE messages of the asked family whose table, after RTA_TABLE
// is read, is the main one. Anything else in the dump is dropped.
bool RouteTable::Dump(std::vector<Route>* routes, std::string* error, int family) {
    struct {
        nlmsghdr header;
        rtmsg message;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    // Pre-increment gives the request a fresh number for Exchange to match answers against.
    request.header.nlmsg_seq = ++m_seq;
    request.message.rtm_family = static_cast<unsigned char>(family);
    return Exchange(&request, sizeof request, true, [&](const nlmsghdr* h) {
        if (h->nlmsg_type != RTM_NEWROUTE)
            return;
        const auto* m = static_cast<const rtmsg*>(NLMSG_DATA(h));
        if (m->rtm_family != family)
            return;
        Route r;
        r.family = m->rtm_family;
        r.length = m->rtm_dst_len;
        r.protocol = m->rtm_protocol;
        r.type = m->rtm_type;
        // The header field holds only 8 bits; an RTA_TABLE attribute, when present, overrides it
        // below with the full table id.
        r.table = m->rtm_table;
        int attributesLeft = static_cast<int>(RTM_PAYLOAD(h));
        for (auto* a = RTM_RTA(m); RTA_OK(a, attributesLeft); a = RTA_NEXT(a, attributesLeft)) {
            const auto* data = static_cast<const char*>(RTA_DATA(a));
            std::uint32_t value = 0;
            // Only attributes of at least 4 bytes are read, as a 32-bit value; shorter ones are
            // skipped.
            if (RTA_PAYLOAD(a) < sizeof value)
                continue;
            std::memcpy(&value, data, sizeof value); // an IPv6 address: its first 32 bits
            switch (a->rta_type) {
            case RTA_DST:
                r.destination = ntohl(value);
                break;
            case RTA_GATEWAY:
                r.gateway = ntohl(value);
                break;
            case RTA_OIF:
                r.interfaceIndex = static_cast<int>(value);
                break;
            case RTA_PRIORITY:
                r.metric = value;
                break;
            case RTA_TABLE:
                r.table = value;
                break;
            default:
                break;
            }
        }
        if (r.table == RT_TABLE_MAIN)
            routes->push_back(r);
    }, error);
}

// Asks by index, and also by name when one is given. The one RTM_NEWLINK answer fills link, and
// found marks that an answer came.
bool RouteTable::FindLink(const std::string& name, int index, Link* link, bool* found, std::string* error) {
    *found = false;
    std::vector<char> request(NLMSG_SPACE(sizeof(ifinfomsg)));
    auto* h = reinterpret_cast<nlmsghdr*>(request.data());
    h->nlmsg_type = RTM_GETLINK;
    h->nlmsg_flags = NLM_F_REQUEST;
    h->nlmsg_seq = ++m_seq;
    auto* info = static_cast<ifinfomsg*>(NLMSG_DATA(h));
    info->ifi_family = AF_UNSPEC;
    info->ifi_index = index;
    if (!name.empty()) {
        const std::size_t at = request.size();
        // The name attribute carries the terminating null, and the buffer grows by the padded
        // length.
        const std::size_t length = RTA_LENGTH(name.size() + 1);
        request.resize(at + RTA_ALIGN(length));
        auto* a = reinterpret_cast<rtattr*>(request.data() + at);
        a->rta_type = IFLA_IFNAME;
        a->rta_len = static_cast<unsigned short>(length);
        std::memcpy(RTA_DATA(a), name.c_str(), name.size() + 1);
    }
    // Growing request may have moved its data, so the header pointer is taken again before the
    // total length is written.
    h = reinterpret_cast<nlmsghdr*>(request.data());
    h->nlmsg_len = static_cast<std::uint32_t>(request.size());
    const bool exchanged = Exchange(request.data(), request.size(), false, [&](const nlmsghdr* answer) {
        if (answer->nlmsg_type != RTM_NEWLINK)
            return;
        const auto* i = static_cast<const ifinfomsg*>(NLMSG_DATA(answer));
        *found = true;
        link->index = i->ifi_index;
        int left = static_cast<int>(IFLA_PAYLOAD(answer));
        for (auto* a = IFLA_RTA(i); RTA_OK(a, left); a = RTA_NEXT(a, left)) {
            if (a->rta_type == IFLA_IFNAME) {
                link->name.assign(static_cast<const char*>(RTA_DATA(a)), strnlen(static_cast<const char*>(RTA_DATA(a)), RTA_PAYLOAD(a)));
            } else if (a->rta_type == IFLA_LINKINFO) {
                int infoLeft = static_cast<int>(RTA_PAYLOAD(a));
                for (auto* b = static_cast<rtattr*>(RTA_DATA(a)); RTA_OK(b, infoLeft); b = RTA_NEXT(b, infoLeft)) {
                    if (b->rta_type == IFLA_INFO_KIND) {
                        link->kind.assign(static_cast<const char*>(RTA_DATA(b)), strnlen(static_cast<const char*>(RTA_DATA(b)), RTA_PAYLOAD(b)));
                    } else if (b->rta_type == IFLA_INFO_DATA) {
                        int dataLeft = static_cast<int>(RTA_PAYLOAD(b));
                        for (auto* c = static_cast<rtattr*>(RTA_DATA(b)); RTA_OK(c, dataLeft);
                             c = RTA_NEXT(c, dataLeft)) {
                            std::uint32_t owner = 0;
                            if (c->rta_type == IFLA_TUN_OWNER && RTA_PAYLOAD(c) >= sizeof owner) {
                                std::memcpy(&owner, RTA_DATA(c), sizeof owner);
                                // A 32-bit owner with all bits set maps to -1, matching the
                                // struct's default for no owner.
                                link->tunOwner = owner == static_cast<std::uint32_t>(-1) ? -1 : static_cast<long>(owner);
                            }
                        }
                    }
                }
            }
        }
        // Owner data counts only for a TUN device; any other kind reports -1, whatever its link
        // data held.
        if (link->kind != "tun")
            link->tunOwner = -1;
    }, error);
    if (!exchanged && errno == ENODEV) { // no such interface: an answer, not a failure
        error->clear();
        return true;
    }
    return exchanged;
}

// Every result starts as -ECANCELED, so a route never sent keeps that value. Routes go in batches
// of kBatch, each message with its own sequence number. Only the last message of a batch asks for
// an acknowledgement, so a batch's answers are the errors of its failing messages plus that last
// answer. Each answer maps back to routes[start + seq - firstSeq].
bool RouteTable::Apply(Change change, const std::vector<Route>& routes, std::vector<int>* results,
                       bool stopOnFailure, std::string* error) {
    results->assign(routes.size(), -ECANCELED);
    // An existing route on add, or a missing one on delete, does not make the batch count as
    // failed, though its result still holds the code.
    const int tolerated = change == Change::Add ? -EEXIST : -ESRCH;
    std::vector<char> batch;
    batch.reserve(kBatch * 96); // one route message is at most 84 bytes
    for (std::size_t start = 0; start < routes.size(); start += kBatch) {
        const std::size_t end = std::min(routes.size(), start + kBatch);
        // m_seq advances once per message below, so firstSeq to lastSeq spans exactly this batch.
        const std::uint32_t firstSeq = m_seq + 1;
        batch.clear();
        for (std::size_t i = start; i < end; ++i) {
            const Route& r = routes[i];
            const std::size_t at = batch.size();
            batch.resize(at + NLMSG_SPACE(sizeof(rtmsg)));
            auto* h = reinterpret_cast<nlmsghdr*>(batch.data() + at);
            std::memset(h, 0, NLMSG_SPACE(sizeof(rtmsg)));
            h->nlmsg_type = change == Change::Add ? RTM_NEWROUTE : RTM_DELROUTE;
            h->nlmsg_flags = NLM_F_REQUEST;
            // With NLM_F_EXCL the kernel refuses a route whose key already exists with EEXIST,
            // rather than replacing it or adding another.
            if (change == Change::Add)
                h->nlmsg_flags |= NLM_F_CREATE | NLM_F_EXCL;
            if (i + 1 == end)
                h->nlmsg_flags |= NLM_F_ACK;
            h->nlmsg_seq = ++m_seq;
            auto* m = static_cast<rtmsg*>(NLMSG_DATA(h));
            m->rtm_family = r.family;
            m->rtm_dst_len = r.length;
            m->rtm_table = RT_TABLE_MAIN;
            m->rtm_protocol = r.protocol;
            const std::uint8_t type = r.type ? r.type : std::uint8_t{RTN_UNICAST};
            if (change == Change::Add) {
                m->rtm_type = type;
                m->rtm_scope = r.gateway || type != RTN_UNICAST ? RT_SCOPE_UNIVERSE : RT_SCOPE_LINK;
            } else {
                // RTN_UNSPEC lets a delete match a route of any type.
                m->rtm_type = RTN_UNSPEC;
                m->rtm_scope = RT_SCOPE_NOWHERE; // any scope
            }
            if (r.family == AF_INET6) {
                // Only the first 32 bits of an IPv6 destination exist in Route; the rest is sent
                // as zero, which is enough for ::/1 and 8000::/1.
                std::array<std::uint32_t, 4> destination{htonl(r.destination), 0, 0, 0};
                AddAttribute(batch, RTA_DST, destination);
            } else {
                AddAttribute(batch, RTA_DST, htonl(r.destination));
            }
            if (change == Change::Add) {
                // An IPv6 route never gets a gateway attribute, since only 32 bits of its address
                // are held.
                if (r.gateway && r.family == AF_INET)
                    AddAttribute(batch, RTA_GATEWAY, htonl(r.gateway));
                if (r.interfaceIndex)
                    AddAttribute(batch, RTA_OIF, static_cast<std::uint32_t>(r.interfaceIndex));
            }
            // On a delete a metric selects that route alone; without one any metric matches.
            if (r.metric)
                AddAttribute(batch, RTA_PRIORITY, r.metric);
            // AddAttribute may have reallocated the batch, so the header is found again by offset
            // before its length is written.
            reinterpret_cast<nlmsghdr*>(batch.data() + at)->nlmsg_len =
                static_cast<std::uint32_t>(batch.size() - at);
        }
        const std::uint32_t lastSeq = m_seq;
        // Results of the batch are set to 0 before sending, because a message that succeeds, other
        // than the last, gets no answer at all.
        for (std::size_t i = start; i < end; ++i)
            (*results)[i] = 0;

        ssize_t sent;
        do
            sent = send(m_fd, batch.data(), batch.size(), 0);
        while (sent < 0 && errno == EINTR);
        if (sent < 0) {
            for (std::size_t i = start; i < end; ++i)
                (*results)[i] = -EIO;
            *error = ErrnoText("route change", errno);
            return false;
        }

        bool acknowledged = false;
        bool failed = false;
        while (!acknowledged) {
            const ssize_t got = recv(m_fd, m_buffer.data(), m_buffer.size(), 0);
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                // ENOBUFS: answers were lost, so what the batch did is unknown.
                for (std::size_t i = start; i < end; ++i)
                    (*results)[i] = -EIO;
                *error = ErrnoText("route change", errno);
                return false;
            }
            std::size_t at = 0;
            while (const nlmsghdr* h = NextMessage(m_buffer, static_cast<std::size_t>(got), at)) {
                // Only error messages within this batch's sequence range are taken; anything else,
                // including stray answers, is skipped.
                if (h->nlmsg_type != NLMSG_ERROR || h->nlmsg_seq < firstSeq || h->nlmsg_seq > lastSeq)
                    continue;
                const auto* e = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
                (*results)[start + (h->nlmsg_seq - firstSeq)] = e->error;
                if (e->error != 0 && e->error != tolerated)
                    failed = true;
                // Reading stops at the answer to the last sequence number; errors for earlier
                // messages of the batch arrive before it.
                if (h->nlmsg_seq == lastSeq)
                    acknowledged = true;
            }
        }
        // The failure is reported through results, not the return value. Routes in later batches
        // are marked as never sent.
        if (failed && stopOnFailure) {
            for (std::size_t i = end; i < routes.size(); ++i)
                (*results)[i] = -ECANCELED;
            return true;
        }
    }
    return true;
}

} // namespace routed
