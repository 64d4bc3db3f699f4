// The simulated dial-up backend: a tunnel to the simulator's gateway over UDP
// (platform/dialup/link/GatewayLink.h), carried by a real TUN interface named after the entry.
//
// Timing: the dial's give-up time goes through the platform clock like every wait of the system,
// and is longer than the window's dial timer, so that (as with a real dial) the window's timer is
// what ends a dial to a silent gateway. The link's own rhythm once it is up (keep-alives, the
// silence after which the link counts as lost) is the data path's and runs on real time.
#include "platform/dialup/DialUp.h"
#include "platform/dialup/link/GatewayLink.h"
#include "platform/time/Clock.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace {

using namespace gatewaylink;
using SteadyClock = std::chrono::steady_clock;

// Longer than the window's 120 s dial timer: the timer decides first.
constexpr std::int64_t kHandshakeLimitMs = 150000;
// A datagram of the handshake is sent again after this much silence.
constexpr int kRetransmitMs = 1000;
// The keep-alive interval when the gateway names none; the link is lost after kLostAfter of them
// without a word from the gateway.
constexpr int kDefaultKeepaliveMs = 1000;
// The link counts as lost once more than kLostAfter keep-alive intervals pass with no valid packet
// from the gateway. With the default 1000 ms interval, that is any silence longer than 4 s.
constexpr int kLostAfter = 4;
// ConfigureTun sets this MTU on the interface. The kernel then hands RunLink no outgoing IP packet
// larger than this.
constexpr int kTunnelMtu = 1400;

// One dial's state, shared through a shared_ptr by Dial, HangUp, GetConnectStatus,
// GetInterfaceRows and the link thread. It stays alive after HangUp erases it from m_connections
// for as long as the handshake or RunLink still holds it.
struct Connection {
    DialConnection id = 0;
    QString entryName;
    std::string ifName;
    // Nothing ever reads the eventfd's counter. Once HangUp writes to it, it stays readable, so
    // Cancelled and every later poll keep seeing the hang-up.
    int cancelFd = -1; // eventfd: signalled by a hang-up

    std::mutex mutex; // guards hungUp and link
    bool hungUp = false;
    // The thread running RunLink, started only after a successful handshake. HangUp moves it out
    // under the mutex and then joins or detaches it.
    std::thread link;
    // Atomic because the link thread writes Disconnected while GetConnectStatus and
    // GetInterfaceRows read the state under the backend mutex, not this one.
    std::atomic<DialUpConnState> state{DialUpConnState::Connecting};

    // The eventfd closes only when the last owner drops the Connection. HangUp holds its own
    // shared_ptr while writing, so the descriptor is still open at that point.
    ~Connection() {
        if (cancelFd >= 0)
            ::close(cancelFd);
    }
};

// The TUN and UDP descriptors of one dial. They are copied by value into RunLink, which then owns
// them. Close resets both to -1, so a second Close does nothing.
struct Fds {
    int tun = -1;
    int udp = -1;
    void Close() {
        if (tun >= 0)
            ::close(tun);
        if (udp >= 0)
            ::close(udp);
        tun = udp = -1;
    }
};

// Polls the eventfd with a zero timeout and returns true once HangUp has written to it. The
// counter is not read, so the signal stays set for the polls that follow.
bool Cancelled(const Connection& c) {
    std::uint64_t v = 0;
    pollfd p{c.cancelFd, POLLIN, 0};
    (void)v;
    return ::poll(&p, 1, 0) > 0;
}

// Encodes one packet and sends it on the connected UDP socket. A failed send is ignored: the
// handshake sends again after kRetransmitMs, and the link carries on.
void Send(int fd, const Packet& p) {
    const auto bytes = Encode(p);
    (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

// Creates the TUN interface with the given name and leaves its descriptor in fd, or -1 on failure.
// EPERM and EACCES map to access denied, and EBUSY (the name already held) maps to already
// dialing. Any other error maps to port not available.
DWORD OpenTun(const std::string& name, int& fd) {
    fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == EPERM || errno == EACCES ? DIALUP_ERROR_ACCESS_DENIED
                                                 : DIALUP_ERROR_PORT_NOT_AVAILABLE;
    ifreq ifr{};
    // IFF_NO_PI makes each read return a bare IP packet with no packet-information prefix. RunLink
    // can therefore send it straight behind its own header.
    ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
    // The zeroed ifreq keeps the copied name terminated, since at most IFNAMSIZ-1 bytes are
    // copied.
    std::strncpy(ifr.ifr_name, name.c_str(), IFNAMSIZ - 1);
    if (::ioctl(fd, TUNSETIFF, &ifr) < 0) {
        const int e = errno;
        ::close(fd);
        fd = -1;
        if (e == EPERM || e == EACCES)
            return DIALUP_ERROR_ACCESS_DENIED;
        return e == EBUSY ? DIALUP_ERROR_ALREADY_DIALING : DIALUP_ERROR_PORT_NOT_AVAILABLE;
    }
    // The device is this user's: the route helper routes through a tunnel only for its owner.
    if (::ioctl(fd, TUNSETOWNER, static_cast<unsigned long>(::geteuid())) < 0) {
        ::close(fd);
        fd = -1;
        return DIALUP_ERROR_PORT_NOT_AVAILABLE;
    }
    return 0;
}

DWORD ConfigureTun(const std::string& name, std::uint32_t local, std::uint32_t peer) {
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return DIALUP_ERROR_PORT_NOT_AVAILABLE;
    // fail closes the helper socket and maps errno the way OpenTun does. It is called right after
    // the failing ioctl, so errno still holds that ioctl's code.
    auto fail = [s](int e) {
        ::close(s);
        return e == EPERM || e == EACCES ? DIALUP_ERROR_ACCESS_DENIED : DIALUP_ERROR_PORT_NOT_AVAILABLE;
    };
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, name.c_str(), IFNAMSIZ - 1);
    // ifr_addr shares a union with the destination and netmask fields of ifreq. Overwriting it
    // therefore serves all three requests, while ifr_name stays as set above.
    auto setAddress = [&](unsigned long request, std::uint32_t address) {
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = htonl(address);
        std::memcpy(&ifr.ifr_addr, &sin, sizeof sin);
        return ::ioctl(s, request, &ifr) == 0;
    };
    if (!setAddress(SIOCSIFADDR, local) || !setAddress(SIOCSIFDSTADDR, peer) ||
        !setAddress(SIOCSIFNETMASK, 0xFFFFFFFFu))
        return fail(errno);
    ifr.ifr_mtu = kTunnelMtu;
    if (::ioctl(s, SIOCSIFMTU, &ifr) < 0)
        return fail(errno);
    // The current flags are read first, so adding UP and RUNNING keeps every flag the interface
    // already had.
    if (::ioctl(s, SIOCGIFFLAGS, &ifr) < 0)
        return fail(errno);
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP | IFF_RUNNING);
    if (::ioctl(s, SIOCSIFFLAGS, &ifr) < 0)
        return fail(errno);
    ::close(s);
    return 0;
}

// "host", "host:port"; the port defaults to the gateway's usual one.
bool ResolveGateway(const QString& phoneNumber, sockaddr_in& out) {
    QString host = phoneNumber.trimmed();
    int port = kDefaultPort;
    const qsizetype colon = host.lastIndexOf(u':');
    if (colon >= 0) {
        bool ok = false;
        port = host.mid(colon + 1).toInt(&ok);
        if (!ok || port <= 0 || port > 65535)
            return false;
        host = host.left(colon);
    }
    if (host.isEmpty())
        return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    // Only IPv4 addresses are requested, and the first result is taken. No service is passed, so
    // the port comes from the line below.
    if (::getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &found) != 0 || !found)
        return false;
    std::memcpy(&out, found->ai_addr, sizeof out);
    out.sin_port = htons(static_cast<std::uint16_t>(port));
    ::freeaddrinfo(found);
    return true;
}

// Carries packets between the TUN interface and the gateway until a hang-up, the gateway's CLOSE or
// the gateway's silence; then closes both.
void RunLink(std::shared_ptr<Connection> c, Fds fds, std::uint32_t session, int keepaliveMs) {
    // Room for one maximal IP packet behind the header, plus some slack. An oversized datagram
    // from the gateway is then read in full and refused by Parse rather than cut short.
    std::vector<std::uint8_t> buffer(kMaxIpPacket + kHeaderSize + 64);
    auto lastHeard = SteadyClock::now();
    auto lastSent = SteadyClock::now();
    const auto interval = std::chrono::milliseconds(keepaliveMs);
    bool hungUp = false;
    for (;;) {
        const auto now = SteadyClock::now();
        // Checked before anything else on each pass, so a lost link ends even while data keeps
        // arriving from the TUN side.
        if (now - lastHeard > interval * kLostAfter)
            break;
        // A keep-alive goes out only after a whole interval with nothing sent. Forwarded data
        // resets lastSent below, so a busy link sends no keep-alives.
        if (now - lastSent >= interval) {
            Send(fds.udp, MakePacket(PacketType::Keepalive, session));
            lastSent = now;
        }
        pollfd p[3] = {{fds.tun, POLLIN, 0}, {fds.udp, POLLIN, 0}, {c->cancelFd, POLLIN, 0}};
        // The poll waits until the next keep-alive is due. For example, with a 1000 ms interval
        // and 300 ms since the last send, it waits 700 ms. The floor of 1 ms keeps an overdue
        // keep-alive from turning into a zero or negative timeout.
        const int waitMs = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(interval - (now - lastSent)).count());
        // EINTR just starts the next pass. Any other poll error ends the link the way silence
        // does, without sending a Close.
        if (::poll(p, 3, std::max(waitMs, 1)) < 0 && errno != EINTR)
            break;
        // The hang-up is checked before traffic, so nothing more is forwarded once HangUp has
        // signalled.
        if (p[2].revents) {
            hungUp = true;
            break;
        }
        if (p[0].revents & POLLIN) {
            // Several packets per wake-up keep a bulk transfer from paying a poll per packet.
            for (int i = 0; i < 64; ++i) {
                // Reads into the buffer behind the header room. The TUN descriptor is
                // non-blocking, so a drained queue returns -1 and ends the burst.
                const ssize_t n = ::read(fds.tun, buffer.data() + kHeaderSize, kMaxIpPacket);
                if (n <= 0)
                    break;
                // The header is written in place in front of the packet: no copy per packet.
                std::uint8_t* h = buffer.data();
                h[0] = kLinkVersion;
                h[1] = static_cast<std::uint8_t>(PacketType::Data);
                // The session is written big-endian, the same byte order Encode uses, so the
                // gateway's Parse reads it back unchanged.
                h[2] = static_cast<std::uint8_t>(session >> 24);
                h[3] = static_cast<std::uint8_t>(session >> 16);
                h[4] = static_cast<std::uint8_t>(session >> 8);
                h[5] = static_cast<std::uint8_t>(session);
                (void)::send(fds.udp, h, kHeaderSize + static_cast<std::size_t>(n), MSG_NOSIGNAL);
            }
            lastSent = SteadyClock::now();
        }
        bool closed = false;
        if (p[1].revents & POLLIN) {
            for (int i = 0; i < 64 && !closed; ++i) {
                // The UDP socket is non-blocking, and MSG_DONTWAIT ends the burst as soon as no
                // datagram is queued.
                const ssize_t n = ::recv(fds.udp, buffer.data(), buffer.size(), MSG_DONTWAIT);
                if (n <= 0)
                    break;
                const auto packet = Parse(buffer.data(), static_cast<std::size_t>(n));
                // Only valid packets of this session refresh lastHeard. Stray datagrams cannot
                // keep a dead link alive.
                if (!packet || packet->session != session)
                    continue; // not ours: ignored, as a real link ignores noise
                lastHeard = SteadyClock::now();
                switch (packet->type) {
                case PacketType::Data: {
                    // A packet the interface refuses (full queue, interface going) is dropped, as
                    // a real link drops it.
                    [[maybe_unused]] const ssize_t written =
                        ::write(fds.tun, packet->payload.data(), packet->payload.size());
                    break;
                }
                case PacketType::Keepalive:
                    // The gateway's keep-alive is answered at once. A KeepaliveAck needs nothing
                    // beyond the lastHeard refresh above.
                    Send(fds.udp, MakePacket(PacketType::KeepaliveAck, session));
                    break;
                case PacketType::Close:
                    // Stops the receive burst after this packet; the outer loop then ends without
                    // sending a Close back.
                    closed = true;
                    break;
                default:
                    break;
                }
            }
        }
        if (closed)
            break;
    }
    // Only a local hang-up sends Close to the gateway. After silence, a poll error or the
    // gateway's own Close, nothing is sent.
    if (hungUp)
        Send(fds.udp, MakeClose(session, CloseReason::HungUp));
    // Disconnected is published before HangUp may have erased the id. GetConnectStatus can
    // therefore report Disconnected for an id still in m_connections.
    c->state = DialUpConnState::Disconnected;
    fds.Close(); // the interface goes with its descriptor
}

// Keeps entries and their pre-shared keys in memory by name, and one Connection per dial id.
// m_mutex guards both maps and m_next, and each Connection's own mutex guards its hang-up flag and
// thread.
class SimulatedBackend : public DialUpBackend {
public:
    // Replaces the stored entry as a whole but keeps any key set for that name. Only a name passed
    // through here can be dialed.
    DWORD SetEntry(const DialUpEntry& entry) override {
        if (entry.name.isEmpty())
            return DIALUP_ERROR_CANNOT_FIND_ENTRY;
        std::lock_guard lock(m_mutex);
        auto& stored = m_entries[entry.name];
        stored.entry = entry;
        stored.written = true;
        return 0;
    }

    DWORD SetPreSharedKey(const QString& entryName, const QString& psk) override {
        if (entryName.isEmpty())
            return DIALUP_ERROR_CANNOT_FIND_ENTRY;
        std::lock_guard lock(m_mutex);
        // A key may be set before its entry. This creates a record with written false, and Dial
        // refuses that name until SetEntry runs.
        m_entries[entryName].psk = psk.toStdString();
        return 0;
    }

    // Registers the connection and publishes its id before the handshake, so HangUp from another
    // thread can cancel a dial still in progress. The handshake runs on the caller's thread, and
    // on success the link thread takes over the descriptors.
    DWORD Dial(const DialUpParams& params, std::atomic<DialConnection>& connection) override {
        DialUpEntry entry;
        std::string psk;
        auto c = std::make_shared<Connection>();
        {
            std::lock_guard lock(m_mutex);
            const auto it = m_entries.find(params.entryName);
            if (it == m_entries.end() || !it->second.written)
                return DIALUP_ERROR_CANNOT_FIND_ENTRY;
            entry = it->second.entry;
            psk = it->second.psk;
            c->id = m_next++;
            c->entryName = params.entryName;
            // The interface name is the entry name in UTF-8, cut to IFNAMSIZ-1 bytes. On Linux,
            // where IFNAMSIZ is 16, a 20-character ASCII name keeps its first 15 characters.
            c->ifName = params.entryName.toStdString().substr(0, IFNAMSIZ - 1);
            c->cancelFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            m_connections[c->id] = c;
        }
        connection.store(c->id);

        Fds fds;
        std::uint32_t session = 0;
        int keepaliveMs = kDefaultKeepaliveMs;
        const DWORD rc = Handshake(*c, entry, params, psk, fds, session, keepaliveMs);
        // Deciding under c->mutex puts every HangUp on one side of this step. If it came earlier,
        // hungUp is set and the dial is torn down here. If it comes later, it finds the started
        // thread to join.
        std::lock_guard lock(c->mutex);
        if (rc == 0 && !c->hungUp) {
            c->state = DialUpConnState::Connected;
            c->link = std::thread(RunLink, c, fds, session, keepaliveMs);
            return 0;
        }
        // A handshake that succeeded just as the user hung up still tells the gateway to close its
        // session.
        if (rc == 0 && fds.udp >= 0)
            Send(fds.udp, MakeClose(session, CloseReason::HungUp));
        fds.Close();
        c->state = DialUpConnState::Disconnected;
        // A hang-up reports user disconnection whatever error the handshake returned.
        return c->hungUp ? DIALUP_ERROR_USER_DISCONNECTION : rc;
    }

    // Erases the id first, so a repeated HangUp of the same id returns invalid handle. Writing the
    // eventfd then wakes either the handshake's poll or RunLink's poll.
    DWORD HangUp(DialConnection id) override {
        std::shared_ptr<Connection> c;
        {
            std::lock_guard lock(m_mutex);
            const auto it = m_connections.find(id);
            if (it == m_connections.end())
                return DIALUP_ERROR_INVALID_HANDLE;
            c = it->second;
            m_connections.erase(it);
        }
        std::thread link;
        {
            std::lock_guard lock(c->mutex);
            c->hungUp = true;
            link = std::move(c->link);
        }
        const std::uint64_t one = 1;
        // An eventfd write fails only when its counter would overflow, and then it is set already.
        [[maybe_unused]] const ssize_t written = ::write(c->cancelFd, &one, sizeof one);
        // A HangUp made on the link thread itself cannot join that thread, so the thread is
        // detached. Its own shared_ptr keeps the Connection alive until RunLink returns.
        if (link.joinable()) {
            if (link.get_id() == std::this_thread::get_id())
                link.detach();
            else
                link.join();
        }
        return 0;
    }

    // After HangUp erases the id, the result is invalid handle, not Disconnected.
    DWORD GetConnectStatus(DialConnection id, DialUpConnState& state) override {
        std::lock_guard lock(m_mutex);
        const auto it = m_connections.find(id);
        if (it == m_connections.end())
            return DIALUP_ERROR_INVALID_HANDLE;
        state = it->second->state.load();
        return 0;
    }

    // Renames the kernel's row of each connected dial's TUN interface to the entry name, matching
    // on the interface name. Rows of all other interfaces keep their kernel description.
    DWORD GetInterfaceRows(std::vector<DialUpInterfaceRow>& rows) override {
        const DWORD rc = ReadKernelInterfaceRows(rows);
        if (rc != 0)
            return rc;
        std::lock_guard lock(m_mutex);
        for (auto& row : rows) {
            for (const auto& [id, c] : m_connections) {
                if (c->state.load() == DialUpConnState::Connected &&
                    row.description.toStdString() == c->ifName)
                    row.description = c->entryName;
            }
        }
        return 0;
    }

    // The ids are copied first because HangUp takes m_mutex and erases from the map. Each HangUp
    // then joins that dial's link thread.
    ~SimulatedBackend() override {
        std::vector<DialConnection> ids;
        {
            std::lock_guard lock(m_mutex);
            for (const auto& [id, c] : m_connections)
                ids.push_back(id);
        }
        for (auto id : ids)
            HangUp(id);
    }

private:
    // One entry's record. written is true only once SetEntry has stored the entry, and psk may be
    // set on its own before that.
    struct Stored {
        DialUpEntry entry;
        std::string psk;
        bool written = false;
    };

    // Hello carries the client nonce and user name, and the Challenge brings the session and the
    // server nonce. Auth carries HMAC proofs of the pre-shared key and the password, and the
    // Accept must prove the gateway knows the key. The current packet is resent after
    // kRetransmitMs without an answer. On any return the caller closes fds.
    DWORD Handshake(Connection& c, const DialUpEntry& entry, const DialUpParams& params,
                    const std::string& psk, Fds& fds, std::uint32_t& session, int& keepaliveMs) {
        sockaddr_in gateway{};
        // A number given for this dial takes precedence over the entry's stored number.
        if (!ResolveGateway(params.phoneNumber.isEmpty() ? entry.phoneNumber : params.phoneNumber, gateway))
            return DIALUP_ERROR_NAME_NOT_RESOLVED;
        // The interface first: without the right to make it there is no point in asking the gateway.
        if (const DWORD rc = OpenTun(c.ifName, fds.tun))
            return rc;
        fds.udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fds.udp < 0 || ::connect(fds.udp, reinterpret_cast<sockaddr*>(&gateway), sizeof gateway) < 0)
            return DIALUP_ERROR_PORT_NOT_AVAILABLE;

        const std::string user = params.userName.toStdString();
        const std::string password = params.password.toStdString();
        const Nonce clientNonce = RandomNonce();
        Nonce serverNonce{};
        Packet current = MakePacket(PacketType::Hello, 0);
        current.nonce = clientNonce;
        current.userName = user;
        Clock& clock = GetClock();
        const std::int64_t giveUpAt = clock.NowMs() + kHandshakeLimitMs;
        std::vector<std::uint8_t> buffer(kMaxIpPacket + kHeaderSize + 64);
        for (;;) {
            Send(fds.udp, current);
            const auto sentAt = SteadyClock::now();
            bool resend = false;
            while (!resend) {
                if (Cancelled(c))
                    return DIALUP_ERROR_USER_DISCONNECTION;
                if (clock.NowMs() >= giveUpAt)
                    return DIALUP_ERROR_NO_ANSWER;
                pollfd p[2] = {{fds.udp, POLLIN, 0}, {c.cancelFd, POLLIN, 0}};
                (void)::poll(p, 2, 100);
                if (p[1].revents)
                    return DIALUP_ERROR_USER_DISCONNECTION;
                if (!(p[0].revents & POLLIN)) {
                    // For example, with Hello sent at t, the quiet polls at t+100 up to t+900 keep
                    // waiting. The first quiet poll at or after t+1000 leaves the wait, and the
                    // outer loop sends Hello again.
                    resend = SteadyClock::now() - sentAt >= std::chrono::milliseconds(kRetransmitMs);
                    continue;
                }
                const ssize_t n = ::recv(fds.udp, buffer.data(), buffer.size(), MSG_DONTWAIT);
                if (n < 0)
                    continue; // an ICMP "port unreachable" from a gateway not listening yet: wait on
                const auto packet = Parse(buffer.data(), static_cast<std::size_t>(n));
                if (!packet)
                    return DIALUP_ERROR_PROTOCOL; // the gateway answers what no gateway may
                switch (packet->type) {
                case PacketType::Challenge:
                    // Once Auth has been built, a further Challenge is a repeated answer to Hello.
                    // Ignoring it keeps the proofs tied to the first session and nonces.
                    if (current.type != PacketType::Hello)
                        continue; // a late copy
                    session = packet->session;
                    serverNonce = packet->nonce;
                    current = MakePacket(PacketType::Auth, session);
                    current.keyProof = LinkProof(psk, kClientKeyLabel, clientNonce, serverNonce, user);
                    current.passwordProof =
                        LinkProof(password, kPasswordLabel, clientNonce, serverNonce, user);
                    // Leaves the wait so the outer loop sends Auth at once rather than after
                    // kRetransmitMs.
                    resend = true;
                    break;
                case PacketType::Accept: {
                    if (current.type != PacketType::Auth || packet->session != session)
                        continue;
                    // The gateway's proof uses its own label. The client's Auth proof, echoed
                    // back, therefore does not match it.
                    const Proof expected = LinkProof(psk, kGatewayKeyLabel, clientNonce, serverNonce, user);
                    if (!SameProof(expected, packet->keyProof))
                        return DIALUP_ERROR_AUTHENTICATION_FAILURE; // the gateway does not know our key
                    // A value below 100 ms, including 0, keeps kDefaultKeepaliveMs.
                    if (packet->keepaliveMs >= 100)
                        keepaliveMs = packet->keepaliveMs;
                    // The dial's result is ConfigureTun's, so a failure to configure the interface
                    // fails the dial with that error.
                    return ConfigureTun(c.ifName, packet->clientAddress, packet->peerAddress);
                }
                case PacketType::Refuse:
                    return DIALUP_ERROR_AUTHENTICATION_FAILURE;
                case PacketType::Close:
                    return DIALUP_ERROR_REMOTE_DISCONNECTION;
                case PacketType::Keepalive:
                case PacketType::KeepaliveAck:
                    continue;
                case PacketType::Hello:
                case PacketType::Auth:
                case PacketType::Data:
                    return DIALUP_ERROR_PROTOCOL;
                }
            }
        }
    }

    std::mutex m_mutex;
    std::map<QString, Stored> m_entries;
    std::map<DialConnection, std::shared_ptr<Connection>> m_connections;
    DialConnection m_next = 1;
};

} // namespace

std::unique_ptr<DialUpBackend> CreateSimulatedDialUpBackend() {
    return std::make_unique<SimulatedBackend>();
}
