/*
 * Runs the UDP far end of the tunnel on one background thread. Run polls the socket and a wake-up
 * pipe, passes each datagram to HandleDatagram and calls Tick about every 10 ms. Both work on the
 * client map, credentials and behaviour under m_mutex, which the operator calls (Authorize,
 * SetBehaviour, DropAll, StateJson) also take. A client goes from HELLO (session and server nonce
 * made, CHALLENGE sent) to AUTH (proofs checked, address assigned, ACCEPT sent). It then stays up
 * until CLOSE, DropAll or ten silent seconds.
 */
#include "services/sim/Gateway.h"

#include "platform/dialup/link/GatewayLink.h"
#include "services/sim/JsonText.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <nlohmann/json.hpp>

using namespace gatewaylink;
using nlohmann::ordered_json;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr std::uint32_t kTunnelNetwork = 0xC6336400; // 198.51.100.0/24
constexpr std::uint32_t kGatewayAddress = kTunnelNetwork | 1;
constexpr auto kForgetAfter = std::chrono::seconds(10);
constexpr std::size_t kMaxAuthorized = 1000;
constexpr std::size_t kMaxClients = 4096;
constexpr std::size_t kFillerSize = 1200;

// Formats a host-order IPv4 address, most significant byte first, so 0x0A000001 becomes 10.0.0.1.
std::string Dotted(std::uint32_t a) {
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." +
           std::to_string((a >> 8) & 255) + "." + std::to_string(a & 255);
}

} // namespace

SimGateway::SimGateway(Journal& journal) : m_journal(journal) {}

// Stop returns at once when the gateway never started, so destruction works either way.
SimGateway::~SimGateway() {
    Stop();
}

bool SimGateway::Start(const std::string& host, int port, std::string* error) {
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(static_cast<std::uint16_t>(port));
    if (m_fd < 0 ||
        ::inet_pton(AF_INET, host == "localhost" ? "127.0.0.1" : host.c_str(), &sin.sin_addr) != 1 ||
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) < 0) {
        if (error)
            *error = "the gateway cannot listen on " + host + ":" + std::to_string(port) + ": " +
                     std::strerror(errno);
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        return false;
    }
    // Room for bursts: a bulk transfer through the tunnel arrives faster than one thread reads.
    const int size = 4 << 20;
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    ::setsockopt(m_fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    // With port 0 the system picks a free port; reading it back makes Port and Address report the
    // real one.
    socklen_t length = sizeof sin;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&sin), &length);
    m_port = ntohs(sin.sin_port);
    m_host = host;
    // The non-blocking pipe lets Stop wake the poll in Run without waiting for its timeout.
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) < 0) {
        ::close(m_fd);
        m_fd = -1;
        if (error)
            *error = "the gateway cannot make its wake-up pipe";
        return false;
    }
    // Set before the thread starts so that Run's loop condition holds on its first check.
    m_running = true;
    m_lastTick = SteadyClock::now();
    m_thread = std::thread([this] { Run(); });
    return true;
}

void SimGateway::Stop() {
    // exchange lets only the first Stop after a successful Start close anything. Later calls, and
    // a gateway that never started, return here.
    if (!m_running.exchange(false))
        return;
    // A full pipe already holds a wake-up for the loop.
    [[maybe_unused]] const ssize_t written = ::write(m_wake[1], "x", 1);
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_fd);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
    m_fd = m_wake[0] = m_wake[1] = -1;
}

std::string SimGateway::Address() const {
    return m_host + ":" + std::to_string(m_port);
}

void SimGateway::Authorize(const std::string& userName, const std::string& password, const std::string& psk) {
    std::lock_guard lock(m_mutex);
    // Entries are kept in arrival order, so erasing the front drops the oldest once more than 1000
    // are held. The same user may appear several times.
    m_authorized.push_back({userName, password, psk});
    if (m_authorized.size() > kMaxAuthorized)
        m_authorized.erase(m_authorized.begin());
}

void SimGateway::SetBehaviour(const Behaviour& behaviour) {
    std::lock_guard lock(m_mutex);
    m_behaviour = behaviour;
}

SimGateway::Behaviour SimGateway::CurrentBehaviour() const {
    std::lock_guard lock(m_mutex);
    return m_behaviour;
}

int SimGateway::DropAll() {
    std::lock_guard lock(m_mutex);
    int dropped = 0;
    // Every client is erased, including ones still between HELLO and AUTH, but only live links get
    // a CLOSE and count toward the result.
    for (auto it = m_clients.begin(); it != m_clients.end();) {
        if (it->second.up) {
            SendTo(it->second, Encode(MakeClose(it->first, CloseReason::Dropped)));
            Event(jsontext::Dump(
                ordered_json{{"event", "dropped"}, {"session", it->first}, {"user", it->second.userName}}));
            ++dropped;
        }
        it = m_clients.erase(it);
    }
    return dropped;
}

std::string SimGateway::StateJson() const {
    std::lock_guard lock(m_mutex);
    ordered_json clients = ordered_json::array();
    // Half-open clients (HELLO seen, not yet accepted) are left out.
    for (const auto& [session, c] : m_clients) {
        if (!c.up)
            continue;
        clients.push_back({{"session", session},
                           {"user", c.userName},
                           {"address", Dotted(c.address)},
                           {"packetsIn", c.packetsIn},
                           {"packetsOut", c.packetsOut}});
    }
    return jsontext::Dump(ordered_json{{"port", m_port},
                                       {"refuse", m_behaviour.refuse},
                                       {"silent", m_behaviour.silent},
                                       {"keepaliveMs", m_behaviour.keepaliveMs},
                                       {"trafficBytesPerSecond", m_behaviour.trafficBytesPerSecond},
                                       {"clients", clients}});
}

void SimGateway::Event(const std::string& json) {
    JournalEntry e;
    e.method = "GATEWAY";
    e.url = "udp://" + Address();
    e.body = json;
    // Each event is recorded and completed at once, with outcome 0 and endpoint gateway.
    const auto seq = m_journal.Add(std::move(e));
    m_journal.SetOutcome(seq, 0, "gateway");
}

void SimGateway::SendTo(const Client& c, const std::vector<std::uint8_t>& bytes) {
    // m_fd is -1 before Start and after Stop. HandleDatagram can still be called then, and its
    // replies are dropped here.
    if (m_fd < 0)
        return;
    (void)::sendto(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL,
                   reinterpret_cast<const sockaddr*>(c.peer.data()), static_cast<socklen_t>(c.peer.size()));
}

void SimGateway::Run() {
    // Large enough for the biggest tunnel packet plus its header, so a valid datagram is never
    // truncated.
    std::vector<std::uint8_t> buffer(kMaxIpPacket + kHeaderSize + 64);
    while (m_running) {
        pollfd p[2] = {{m_fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        ::poll(p, 2, 10);
        // Activity on the wake pipe means Stop is running, so the loop ends without draining the
        // socket.
        if (p[1].revents)
            break;
        // At most 256 datagrams are read per round so that a burst cannot postpone Tick; any
        // leftovers make the next poll return at once.
        for (int i = 0; i < 256 && (p[0].revents & POLLIN); ++i) {
            sockaddr_storage from{};
            socklen_t length = sizeof from;
            const ssize_t n = ::recvfrom(m_fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                         reinterpret_cast<sockaddr*>(&from), &length);
            // An empty queue (EAGAIN), or any other error, ends this round.
            if (n < 0)
                break;
            HandleDatagram(buffer.data(), static_cast<std::size_t>(n), &from, length);
        }
        // HandleDatagram takes m_mutex itself, so the lock is taken here only for Tick.
        std::lock_guard lock(m_mutex);
        Tick();
    }
}

void SimGateway::Tick() {
    const auto now = SteadyClock::now();
    // The time elapsed since the previous tick feeds the traffic credit below.
    const double seconds = std::chrono::duration<double>(now - m_lastTick).count();
    m_lastTick = now;
    // While silent, nothing is sent and no client is forgotten. m_lastTick still advances, so the
    // silent period adds no credit once the gateway speaks again.
    if (m_behaviour.silent)
        return;
    const auto keepalive = std::chrono::milliseconds(m_behaviour.keepaliveMs);
    for (auto it = m_clients.begin(); it != m_clients.end();) {
        Client& c = it->second;
        // Ten seconds without a datagram from the peer removes the client. Only live links log a
        // lost event; half-open ones vanish quietly.
        if (now - c.lastHeard > kForgetAfter) {
            if (c.up)
                Event(jsontext::Dump(
                    ordered_json{{"event", "lost"}, {"session", c.session}, {"user", c.userName}}));
            it = m_clients.erase(it);
            continue;
        }
        if (c.up && now - c.lastKeepalive >= keepalive) {
            SendTo(c, Encode(MakePacket(PacketType::Keepalive, c.session)));
            c.lastKeepalive = now;
        }
        if (c.up && m_behaviour.trafficBytesPerSecond > 0) {
            // Credit grows by rate times elapsed seconds and is capped at one second's worth. At
            // 12000 bytes/s and 10 ms ticks, each tick adds 120 bytes, so a 1200-byte filler
            // packet goes out every tenth tick, ten per second.
            c.trafficCredit =
                std::min(c.trafficCredit + seconds * static_cast<double>(m_behaviour.trafficBytesPerSecond),
                         static_cast<double>(m_behaviour.trafficBytesPerSecond)); // at most 1 s of burst
            // Credit left below one packet carries over to the next tick.
            while (c.trafficCredit >= static_cast<double>(kFillerSize)) {
                Packet data = MakePacket(PacketType::Data, c.session);
                data.payload = UdpFiller(kGatewayAddress, c.address, kFillerSize);
                SendTo(c, Encode(data));
                ++c.packetsOut;
                c.trafficCredit -= static_cast<double>(kFillerSize);
            }
        }
        ++it;
    }
}

void SimGateway::HandleDatagram(const std::uint8_t* data, std::size_t size, const void* from,
                                unsigned fromLength) {
    // Parsing happens before the lock is taken; a datagram that does not parse is dropped just
    // below.
    const auto packet = Parse(data, size);
    std::lock_guard lock(m_mutex);
    if (m_behaviour.silent || !packet)
        return; // noise is ignored, as a real gateway ignores it
    // The raw sockaddr bytes identify the peer; later packets of a session are accepted only when
    // they come from the same bytes.
    const std::vector<std::uint8_t> peer(static_cast<const std::uint8_t*>(from),
                                         static_cast<const std::uint8_t*>(from) + fromLength);
    const auto now = SteadyClock::now();
    switch (packet->type) {
    case PacketType::Hello: {
        // With 4096 clients held, a new HELLO gets no answer at all.
        if (m_clients.size() >= kMaxClients)
            return;
        // A repeated HELLO (the client's retransmission) gets the same session again.
        for (auto& [session, c] : m_clients) {
            // Only a half-open client with the same address and client nonce matches. A
            // retransmitted HELLO therefore gets the same session and server nonce instead of a
            // second session.
            if (!c.up && c.peer == peer && c.clientNonce == packet->nonce) {
                Packet challenge = MakePacket(PacketType::Challenge, session);
                challenge.nonce = c.serverNonce;
                SendTo(c, Encode(challenge));
                return;
            }
        }
        Client c;
        c.session = m_nextSession++;
        // Session 0 is never handed out; after the counter wraps past its maximum, 0 is skipped.
        if (c.session == 0)
            c.session = m_nextSession++;
        c.peer = peer;
        c.userName = packet->userName;
        c.clientNonce = packet->nonce;
        c.serverNonce = RandomNonce();
        c.lastHeard = c.lastKeepalive = now;
        Event(jsontext::Dump(ordered_json{{"event", "hello"}, {"session", c.session}, {"user", c.userName}}));
        Packet challenge = MakePacket(PacketType::Challenge, c.session);
        challenge.nonce = c.serverNonce;
        SendTo(c, Encode(challenge));
        // c is moved into the map last because SendTo and the event above still read it.
        m_clients[c.session] = std::move(c);
        return;
    }
    case PacketType::Auth: {
        const auto it = m_clients.find(packet->session);
        // An AUTH for an unknown session, or from a different address, is ignored without a reply.
        if (it == m_clients.end() || it->second.peer != peer)
            return;
        Client& c = it->second;
        c.lastHeard = now;
        // A repeated AUTH on a live link gets the same ACCEPT again, rebuilt from the stored psk
        // and nonces, without the proofs being checked again.
        if (c.up) {
            // The client did not hear our ACCEPT: say it again.
            Packet accept = MakePacket(PacketType::Accept, c.session);
            accept.clientAddress = c.address;
            accept.peerAddress = kGatewayAddress;
            accept.keepaliveMs = static_cast<std::uint16_t>(m_behaviour.keepaliveMs);
            accept.keyProof = LinkProof(c.psk, kGatewayKeyLabel, c.clientNonce, c.serverNonce, c.userName);
            SendTo(c, Encode(accept));
            return;
        }
        const Credentials* match = nullptr;
        // Newest credentials are tried first; the first entry for this user whose key proof and
        // password proof both match wins.
        for (auto a = m_authorized.rbegin(); a != m_authorized.rend() && !match; ++a) {
            if (a->userName != c.userName)
                continue;
            const bool key =
                SameProof(LinkProof(a->psk, kClientKeyLabel, c.clientNonce, c.serverNonce, c.userName),
                          packet->keyProof);
            const bool password =
                SameProof(LinkProof(a->password, kPasswordLabel, c.clientNonce, c.serverNonce, c.userName),
                          packet->passwordProof);
            if (key && password)
                match = &*a;
        }
        // The operator's refuse flag wins even over valid credentials. Either way the client is
        // erased, so a fresh HELLO is needed.
        if (m_behaviour.refuse || !match) {
            Packet refuse = MakePacket(PacketType::Refuse, c.session);
            refuse.reason = static_cast<std::uint8_t>(m_behaviour.refuse ? RefuseReason::Policy
                                                                         : RefuseReason::Credentials);
            refuse.text = m_behaviour.refuse ? "refused by the operator" : "credentials not handed out";
            SendTo(c, Encode(refuse));
            Event(jsontext::Dump(ordered_json{{"event", "refused"},
                                              {"session", c.session},
                                              {"user", c.userName},
                                              {"reason", refuse.text}}));
            m_clients.erase(it);
            return;
        }
        // The psk is kept so that a retransmitted ACCEPT can carry the same key proof later.
        c.psk = match->psk;
        c.up = true;
        // Addresses .2 to .254 in turn; one still in use is skipped.
        for (int tries = 0; tries < 253 && c.address == 0; ++tries) {
            const std::uint32_t candidate = kTunnelNetwork | m_nextHost;
            // The cursor wraps from 254 back to 2, so after .254 the next client is offered .2.
            m_nextHost = m_nextHost >= 254 ? 2 : m_nextHost + 1;
            bool used = false;
            for (const auto& [s, other] : m_clients)
                used = used || (other.up && other.address == candidate);
            if (!used)
                c.address = candidate;
        }
        Packet accept = MakePacket(PacketType::Accept, c.session);
        accept.clientAddress = c.address;
        accept.peerAddress = kGatewayAddress;
        accept.keepaliveMs = static_cast<std::uint16_t>(m_behaviour.keepaliveMs);
        accept.keyProof = LinkProof(c.psk, kGatewayKeyLabel, c.clientNonce, c.serverNonce, c.userName);
        SendTo(c, Encode(accept));
        Event(jsontext::Dump(ordered_json{{"event", "accepted"},
                                          {"session", c.session},
                                          {"user", c.userName},
                                          {"address", Dotted(c.address)}}));
        return;
    }
    default:
        break;
    }
    // Every other packet type needs a live session from the same peer.
    const auto it = m_clients.find(packet->session);
    if (it == m_clients.end() || !it->second.up || it->second.peer != peer)
        return;
    Client& c = it->second;
    c.lastHeard = now;
    switch (packet->type) {
    case PacketType::Data: {
        ++c.packetsIn;
        // The gateway answers echo requests itself, whatever their destination, and does not
        // forward them.
        if (auto reply = EchoReplyFor(packet->payload.data(), packet->payload.size())) {
            Packet data = MakePacket(PacketType::Data, c.session);
            data.payload = std::move(*reply);
            SendTo(c, Encode(data));
            ++c.packetsOut;
            return;
        }
        // A packet for another client travels on to it (two clients can talk through the gateway).
        const auto destination = DestinationOf(packet->payload.data(), packet->payload.size());
        // Only the first live client holding that address gets the packet. A payload with no
        // readable destination, or with no matching client, is dropped.
        for (auto& [session, other] : m_clients) {
            if (destination && other.up && other.address == *destination) {
                Packet data = MakePacket(PacketType::Data, session);
                data.payload = packet->payload;
                SendTo(other, Encode(data));
                ++other.packetsOut;
                break;
            }
        }
        return;
    }
    // lastHeard was already refreshed above; the ack goes back to the sender only.
    case PacketType::Keepalive:
        SendTo(c, Encode(MakePacket(PacketType::KeepaliveAck, c.session)));
        return;
    // A CLOSE ends the session at once, and nothing is sent back.
    case PacketType::Close:
        Event(
            jsontext::Dump(ordered_json{{"event", "closed"}, {"session", c.session}, {"user", c.userName}}));
        m_clients.erase(it);
        return;
    default:
        return;
    }
}
