#include "services/routed/RouteTable.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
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
    if (size < at + sizeof(nlmsghdr))
        return nullptr;
    const auto* h = reinterpret_cast<const nlmsghdr*>(buffer.data() + at);
    if (h->nlmsg_len < sizeof(nlmsghdr) || h->nlmsg_len > size - at)
        return nullptr;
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
    m_fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (m_fd < 0) {
        *error = ErrnoText("netlink socket", errno);
        return false;
    }
    // Privileged callers may exceed the system's buffer limits; others get what the limits allow.
    if (setsockopt(m_fd, SOL_SOCKET, SO_SNDBUFFORCE, &kSendBuffer, sizeof kSendBuffer) != 0)
        setsockopt(m_fd, SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
    if (setsockopt(m_fd, SOL_SOCKET, SO_RCVBUFFORCE, &kReceiveBuffer, sizeof kReceiveBuffer) != 0)
        setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);
    // Error answers without a copy of the failed request: they stay small.
    const int one = 1;
    setsockopt(m_fd, SOL_NETLINK, NETLINK_CAP_ACK, &one, sizeof one);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (connect(m_fd, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) != 0) {
        *error = ErrnoText("netlink connect", errno);
        return false;
    }
    m_buffer.resize(1 << 16);
    return true;
}

bool RouteTable::Dump(std::vector<Route>* routes, std::string* error) {
    struct {
        nlmsghdr header;
        rtmsg message;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = ++m_seq;
    request.message.rtm_family = AF_INET;
    if (send(m_fd, &request, sizeof request, 0) < 0) {
        *error = ErrnoText("route dump", errno);
        return false;
    }
    while (true) {
        const ssize_t got = recv(m_fd, m_buffer.data(), m_buffer.size(), 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            *error = ErrnoText("route dump", errno);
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
                *error = ErrnoText("route dump", -e->error);
                return false;
            }
            if (h->nlmsg_type != RTM_NEWROUTE)
                continue;
            const auto* m = static_cast<const rtmsg*>(NLMSG_DATA(h));
            if (m->rtm_family != AF_INET)
                continue;
            Route r;
            r.length = m->rtm_dst_len;
            r.protocol = m->rtm_protocol;
            r.type = m->rtm_type;
            r.table = m->rtm_table;
            int attributesLeft = static_cast<int>(RTM_PAYLOAD(h));
            for (auto* a = RTM_RTA(m); RTA_OK(a, attributesLeft); a = RTA_NEXT(a, attributesLeft)) {
                const auto* data = static_cast<const char*>(RTA_DATA(a));
                std::uint32_t value = 0;
                if (RTA_PAYLOAD(a) >= sizeof value)
                    std::memcpy(&value, data, sizeof value);
                else
                    continue;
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
        }
    }
}

bool RouteTable::Apply(Change change, const std::vector<Route>& routes, std::vector<int>* results,
                       bool stopOnFailure, std::string* error) {
    results->assign(routes.size(), -ECANCELED);
    const int tolerated = change == Change::Add ? -EEXIST : -ESRCH;
    std::vector<char> batch;
    batch.reserve(kBatch * 96); // one route message is at most 72 bytes
    for (std::size_t start = 0; start < routes.size(); start += kBatch) {
        const std::size_t end = std::min(routes.size(), start + kBatch);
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
            if (change == Change::Add)
                h->nlmsg_flags |= NLM_F_CREATE | NLM_F_EXCL;
            if (i + 1 == end)
                h->nlmsg_flags |= NLM_F_ACK;
            h->nlmsg_seq = ++m_seq;
            auto* m = static_cast<rtmsg*>(NLMSG_DATA(h));
            m->rtm_family = AF_INET;
            m->rtm_dst_len = r.length;
            m->rtm_table = RT_TABLE_MAIN;
            m->rtm_protocol = r.protocol;
            if (change == Change::Add) {
                m->rtm_type = RTN_UNICAST;
                m->rtm_scope = r.gateway ? RT_SCOPE_UNIVERSE : RT_SCOPE_LINK;
            } else {
                m->rtm_type = RTN_UNSPEC;
                m->rtm_scope = RT_SCOPE_NOWHERE; // any scope
            }
            const std::uint32_t destination = htonl(r.destination);
            AddAttribute(batch, RTA_DST, destination);
            if (change == Change::Add) {
                if (r.gateway)
                    AddAttribute(batch, RTA_GATEWAY, htonl(r.gateway));
                if (r.interfaceIndex)
                    AddAttribute(batch, RTA_OIF, static_cast<std::uint32_t>(r.interfaceIndex));
            }
            // On a delete a metric selects that route alone; without one any metric matches.
            if (r.metric)
                AddAttribute(batch, RTA_PRIORITY, r.metric);
            reinterpret_cast<nlmsghdr*>(batch.data() + at)->nlmsg_len =
                static_cast<std::uint32_t>(batch.size() - at);
        }
        const std::uint32_t lastSeq = m_seq;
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
                if (h->nlmsg_type != NLMSG_ERROR || h->nlmsg_seq < firstSeq || h->nlmsg_seq > lastSeq)
                    continue;
                const auto* e = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
                (*results)[start + (h->nlmsg_seq - firstSeq)] = e->error;
                if (e->error != 0 && e->error != tolerated)
                    failed = true;
                if (h->nlmsg_seq == lastSeq)
                    acknowledged = true;
            }
        }
        if (failed && stopOnFailure) {
            for (std::size_t i = end; i < routes.size(); ++i)
                (*results)[i] = -ECANCELED;
            return true;
        }
    }
    return true;
}

} // namespace routed
