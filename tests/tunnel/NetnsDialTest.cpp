// Dials through the simulated backend to the simulator's gateway, with real TUN interfaces. The
// program runs in a network namespace of its own (see netns.cmake): its loopback is brought up
// here, and every interface it makes vanishes with the namespace.
#include "TunnelTestSupport.h"

#include "platform/Seams.h"
#include "platform/dialup/link/GatewayLink.h"
#include "platform/time/ManualClock.h"
#include "platform/time/WorkerThread.h"
#include "tunnel/ConnectThread.h"
#include "tunnel/RouteRecord.h"
#include "tunnel/StatusThread.h"
#include "tunnel/VpnEntry.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <linux/capability.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

using namespace tunneltest;

namespace {

// The entry name, which the tests also use as the name of the tunnel's interface.
const char* const kEntry = "Quorvane_L2TP";

// A datagram socket used only as a handle for interface ioctls; callers close it.
int Control() {
    return ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}

// Returns the interface's flags, or nothing when the ioctl fails, which the tests read as the
// interface not existing. The name copy stops one short of IFNAMSIZ, so the zeroed request keeps
// its terminator.
std::optional<short> InterfaceFlags(const char* name) {
    const int s = Control();
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, name, IFNAMSIZ - 1);
    const bool ok = ::ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
    ::close(s);
    return ok ? std::optional<short>(ifr.ifr_flags) : std::nullopt;
}

// Returns the interface's IPv4 address in dotted form, or an empty string when it has none or does
// not exist.
std::string InterfaceAddress(const char* name) {
    const int s = Control();
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, name, IFNAMSIZ - 1);
    std::string out;
    if (::ioctl(s, SIOCGIFADDR, &ifr) == 0)
        out = ::inet_ntoa(reinterpret_cast<sockaddr_in*>(&ifr.ifr_addr)->sin_addr);
    ::close(s);
    return out;
}

void BringLoopbackUp() {
    const int s = Control();
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    ::ioctl(s, SIOCGIFFLAGS, &ifr);
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
    ASSERT_EQ(::ioctl(s, SIOCSIFFLAGS, &ifr), 0) << "run in a network namespace of its own, as root";
    ::close(s);
}

// One ICMP echo to the address; true when the reply comes within the time.
bool Ping(const char* address, int timeoutMs) {
    // A raw ICMP socket needs privilege; without it, the ping simply reports no answer.
    const int s = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (s < 0)
        return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &to.sin_addr);
    std::uint8_t request[16] = {8, 0, 0, 0, 0x12, 0x34, 0, 1, 'q', 'u', 'o', 'r', 'v', 'a', 'n', 'e'};
    // The checksum sums the 16 bytes as eight big-endian 16-bit words, with the checksum field
    // still zero. It folds the carries back into the low 16 bits and stores the complement in
    // bytes 2 and 3.
    std::uint16_t sum = 0;
    {
        std::uint32_t acc = 0;
        for (int i = 0; i < 16; i += 2)
            acc += static_cast<std::uint32_t>(request[i] << 8 | request[i + 1]);
        while (acc >> 16)
            acc = (acc & 0xFFFF) + (acc >> 16);
        sum = static_cast<std::uint16_t>(~acc);
    }
    request[2] = static_cast<std::uint8_t>(sum >> 8);
    request[3] = static_cast<std::uint8_t>(sum);
    ::sendto(s, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool answered = false;
    while (!answered && std::chrono::steady_clock::now() < until) {
        pollfd p{s, POLLIN, 0};
        // Polling in 100 ms slices lets the loop recheck the deadline; timeouts and errors just go
        // round again.
        if (::poll(&p, 1, 100) <= 0)
            continue;
        std::uint8_t reply[256];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n = ::recvfrom(s, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&from), &length);
        // A raw socket delivers the IP header too, and its low nibble counts 32-bit words. For a
        // plain 20-byte header, ihl is 5 * 4 = 20, so the ICMP part starts at reply[20].
        const std::size_t ihl = n > 0 ? static_cast<std::size_t>(reply[0] & 0x0F) * 4 : 0;
        // A reply counts only when it holds a full 8-byte ICMP header, its type byte is 0, its
        // byte 4 matches the request's byte 4, and it came from the address pinged.
        answered = n > 0 && static_cast<std::size_t>(n) >= ihl + 8 && reply[ihl] == 0 &&
                   reply[ihl + 4] == 0x12 && from.sin_addr.s_addr == to.sin_addr.s_addr;
    }
    ::close(s);
    return answered;
}

// Reads the kernel's interface rows through the backend and returns the tunnel row's inbound
// octets, or 0 when no row has the entry's description.
std::uint64_t TunnelInOctets() {
    std::vector<DialUpInterfaceRow> rows;
    DialUpGetInterfaceRows(rows);
    for (const auto& r : rows)
        if (r.description == kEntry)
            return r.inOctets;
    return 0;
}

// Collects the event field of each journal entry sent to the gateway endpoint, in journal order;
// an entry without one gives an empty string.
std::vector<std::string> GatewayEvents(ServiceSimulator& sim) {
    std::vector<std::string> out;
    for (const auto& e : sim.RequestJournal().Entries())
        if (e.endpoint == "gateway")
            out.push_back(nlohmann::json::parse(e.body).value("event", ""));
    return out;
}

bool Contains(const std::vector<std::string>& v, const std::string& x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

// Waits on real time for a condition of the link (the link's own rhythm is real time).
bool WaitFor(const std::function<bool()>& done, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The event loop is pumped on every pass, every 20 ms, so messages posted to the window arrive
    // while the test waits.
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Fixture for dials against the simulator. It raises loopback, starts the simulator, installs the
// simulated backend as the seam and signs in, so each test starts with the sign-in's connect
// answer in hand.
class NetnsDialTest : public SimFixture {
protected:
    void SetUp() override {
        // Loopback comes up before the simulator fixture starts, since the namespace begins with
        // it down.
        BringLoopbackUp();
        SimFixture::SetUp();
        m_backend = std::shared_ptr<DialUpBackend>(CreateSimulatedDialUpBackend());
        m_seams = std::make_unique<ScopedSeams>([this](Seams& s) {
            s.dialUp = m_backend;
            // The real clock stays unless m_useManualClock is set. SetUp has already run by the
            // time a test could set it, so such a test reinstalls the seams itself.
            if (m_useManualClock)
                s.clock = &m_clock;
        });
        SignIn();
    }
    // The monitor's flag is cleared and the link hung up before the monitor is joined, so a
    // running monitor can finish. The seams go before the backend, and the simulator goes last.
    void TearDown() override {
        g_bMonitorRun = false;
        HangUpConnection();
        if (m_monitor)
            m_monitor->Join(5000);
        m_seams.reset();
        m_backend.reset();
        SimFixture::TearDown();
    }

    // Runs the program's whole connect path on a worker and returns the posted connect results. It
    // uses EXPECT rather than ASSERT because the helper returns a value.
    std::vector<Received> Connect() {
        auto info = std::make_shared<CONNECT_INFO>();
        info->hWnd = m_window.GetSafeHwnd();
        auto worker = WorkerThread::Start([info] { ConnectThreadProc(info); });
        EXPECT_TRUE(RunUntil([&] { return worker->IsFinished(); }));
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        return m_window.Of(WM_CONNECT_RESULT);
    }

    void StartMonitor() {
        auto info = std::make_shared<STATUS_INFO>();
        info->hWnd = m_window.GetSafeHwnd();
        info->routes = g_routeInfo;
        // The worker is kept so TearDown can join it.
        m_monitor = WorkerThread::Start([info] { StatusThreadProc(info); });
    }

    bool m_useManualClock = false;
    ManualClock m_clock;
    TunnelWindow m_window;
    std::shared_ptr<DialUpBackend> m_backend;
    std::unique_ptr<ScopedSeams> m_seams;
    std::shared_ptr<WorkerThread> m_monitor;
};

TEST_F(NetnsDialTest, ConnectBringsUpTheInterfaceThatCarriesTrafficBothWays) {
    const auto results = Connect();
    ASSERT_EQ(results.size(), 1u);
    ASSERT_EQ(results[0].code, 0u) << LogMessages().join('\n').toStdString();

    const auto flags = InterfaceFlags(kEntry);
    ASSERT_TRUE(flags) << "an interface named after the entry";
    EXPECT_TRUE(*flags & IFF_UP);
    // rfind at position 0 is a prefix test: the address must start with 198.51.100.
    EXPECT_EQ(InterfaceAddress(kEntry).rfind("198.51.100.", 0), 0u) << InterfaceAddress(kEntry);
    // The gateway writes its journal after it has answered: the entry may follow the dial's end.
    EXPECT_TRUE(RunUntil([&] { return Contains(GatewayEvents(*m_sim), "accepted"); }));
    EXPECT_TRUE(Contains(GatewayEvents(*m_sim), "hello"));

    // A ping to the gateway's end of the tunnel goes out through the interface and comes back.
    EXPECT_TRUE(Ping("198.51.100.1", 3000));

    // The gateway's steady stream makes the kernel's counters of the tunnel's row move.
    const std::uint64_t before = TunnelInOctets();
    auto b = m_sim->Gateway().CurrentBehaviour();
    b.trafficBytesPerSecond = 200000;
    m_sim->Gateway().SetBehaviour(b);
    // At 200000 bytes a second, 50000 more inbound octets should show within a fraction of a
    // second; the ten seconds only bound a stuck link.
    EXPECT_TRUE(WaitFor([&] { return TunnelInOctets() > before + 50000; }, 10000));

    // Hanging up removes the interface and tells the gateway.
    HangUpConnection();
    // The interface is gone as soon as HangUpConnection returns, while the gateway's "closed"
    // entry is awaited on real time.
    EXPECT_FALSE(InterfaceFlags(kEntry));
    EXPECT_TRUE(WaitFor([&] { return Contains(GatewayEvents(*m_sim), "closed"); }, 5000));
}

TEST_F(NetnsDialTest, RefusedCredentialsGive691AndLeaveNoInterface) {
    // The operator refuses every dial.
    auto b = m_sim->Gateway().CurrentBehaviour();
    b.refuse = true;
    m_sim->Gateway().SetBehaviour(b);
    // A refused dial still posts exactly one result, 691, which is also logged, and leaves no
    // interface.
    auto results = Connect();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].code, DIALUP_ERROR_AUTHENTICATION_FAILURE);
    EXPECT_TRUE(LogMessages().contains("RasDial failed with error code 691"));
    EXPECT_FALSE(InterfaceFlags(kEntry));
    EXPECT_TRUE(Contains(GatewayEvents(*m_sim), "refused"));

    // Credentials no connect answer handed out: a wrong password, then a wrong key.
    b.refuse = false;
    m_sim->Gateway().SetBehaviour(b);
    // This authorizes a second user with its own password and key, so each loop pass gets exactly
    // one of the two wrong.
    m_sim->Gateway().Authorize("tun-bob", "Bob-Tunnel", "Bob-Key");
    for (const auto& [password, key] :
         {std::pair{"Bob-Wrong", "Bob-Key"}, std::pair{"Bob-Tunnel", "Other-Key"}}) {
        DialUpEntry entry;
        entry.name = kEntry;
        entry.phoneNumber = QString::fromStdString(m_sim->Gateway().Address());
        // Each pass rewrites the entry and key, then dials straight through the backend calls
        // rather than the connect path.
        ASSERT_EQ(DialUpSetEntry(entry), 0u);
        ASSERT_EQ(DialUpSetPreSharedKey(kEntry, key), 0u);
        std::atomic<DialConnection> connection{0};
        EXPECT_EQ(DialUpDial({kEntry, "", "tun-bob", password}, connection),
                  DIALUP_ERROR_AUTHENTICATION_FAILURE);
        EXPECT_FALSE(InterfaceFlags(kEntry));
        // The connection is hung up even after a failed dial, since a failed dial can still hold a
        // handle, as the garbage test shows.
        DialUpHangUp(connection);
    }
}

TEST_F(NetnsDialTest, GatewayThatNeverAnswersIsEndedByTheDialTimerWith800) {
    // The dial waits on the clock; the test moves it to the timer's time.
    m_useManualClock = true;
    m_seams.reset();
    m_seams = std::make_unique<ScopedSeams>([this](Seams& s) {
        s.dialUp = m_backend;
        s.clock = &m_clock;
    });
    auto b = m_sim->Gateway().CurrentBehaviour();
    b.silent = true;
    m_sim->Gateway().SetBehaviour(b);
    auto info = std::make_shared<CONNECT_INFO>();
    info->hWnd = m_window.GetSafeHwnd();
    m_window.attempt = info;
    // The attempt is shared with the window, whose timer ends the dial once the manual clock
    // reaches DIAL_TIMEOUT_MS.
    auto worker = WorkerThread::Start([info] { ConnectThreadProc(info); });
    // The dial hands out its connection before it makes the interface: wait for both.
    ASSERT_TRUE(RunUntil([&] { return info->hConn.load() != 0 && InterfaceFlags(kEntry); }))
        << "the interface exists while the dial is pending";
    // One advance by the full timeout fires the timer exactly once.
    m_clock.Advance(DIAL_TIMEOUT_MS);
    EXPECT_EQ(m_window.timerFired, 1);
    ASSERT_TRUE(RunUntil([&] { return worker->IsFinished(); }));
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    const auto results = m_window.Of(WM_CONNECT_RESULT);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].code, CONNECT_DIAL_TIMED_OUT);
    EXPECT_FALSE(InterfaceFlags(kEntry)) << "a dial that failed leaves no interface behind";
}

TEST_F(NetnsDialTest, DroppedOrSilentLinkIsReportedLostByTheMonitor) {
    ASSERT_EQ(Connect().at(0).code, 0u);
    StartMonitor();
    // A sample first: the monitor finds the tunnel's row.
    ASSERT_TRUE(WaitFor([&] { return !m_window.Of(WM_LINK_STATUS).empty(); }, 10000));
    EXPECT_EQ(m_window.Of(WM_LINK_STATUS)[0].code, 0u);
    // DropAll returns the number of links it ended; exactly one is open here.
    EXPECT_EQ(m_sim->Gateway().DropAll(), 1);
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto s = m_window.Of(WM_LINK_STATUS);
            // Only the latest message is checked, since samples come before the loss.
            return s.back().code == LINK_LOST;
        },
        10000));
    EXPECT_TRUE(LogMessages().contains("Check status: disconnected"));
    EXPECT_FALSE(InterfaceFlags(kEntry)) << "the lost link took its interface with it";
    EXPECT_TRUE(Contains(GatewayEvents(*m_sim), "dropped"));

    // A gateway that falls silent is noticed by the link itself within a few seconds.
    HangUpConnection();
    m_monitor->Join(5000);
    m_window.received.clear();
    ASSERT_EQ(Connect().at(0).code, 0u);
    auto b = m_sim->Gateway().CurrentBehaviour();
    b.silent = true;
    m_sim->Gateway().SetBehaviour(b);
    // The link's own limit decides when; the wait's bound only keeps a broken link from hanging.
    DialUpConnState state = DialUpConnState::Connected;
    EXPECT_TRUE(WaitFor(
        [&] {
            // The handle comes from g_hDialConn, as set by the second connect. The condition holds
            // only once the status call succeeds and reports Disconnected.
            return DialUpGetConnectStatus(g_hDialConn, state) == 0 && state == DialUpConnState::Disconnected;
        },
        15000));
    EXPECT_TRUE(WaitFor([&] { return !InterfaceFlags(kEntry); }, 5000))
        << "the silent link takes its interface with it";
}

TEST_F(NetnsDialTest, WithoutTheRightToMakeInterfacesTheDialFailsWith5) {
    DialUpEntry entry;
    entry.name = kEntry;
    entry.phoneNumber = QString::fromStdString(m_sim->Gateway().Address());
    ASSERT_EQ(DialUpSetEntry(entry), 0u);
    // Capabilities belong to the thread: drop CAP_NET_ADMIN from this one's effective set.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    ASSERT_EQ(::syscall(SYS_capget, &header, data), 0);
    __user_cap_data_struct reduced[2] = {data[0], data[1]};
    // CAP_NET_ADMIN is below 32, so its bit lies in the first word. Only the effective set
    // changes, so the permitted set still allows restoring it.
    reduced[0].effective &= ~(1u << CAP_NET_ADMIN);
    ASSERT_EQ(::syscall(SYS_capset, &header, reduced), 0);
    std::atomic<DialConnection> connection{0};
    const DWORD rc = DialUpDial({kEntry, "", "tun-alice", "Tunnel-Pass-1"}, connection);
    ::syscall(SYS_capset, &header, data);
    EXPECT_EQ(rc, DIALUP_ERROR_ACCESS_DENIED);
    EXPECT_FALSE(InterfaceFlags(kEntry));
    // An empty gateway journal shows that the dial failed before anything was sent.
    EXPECT_TRUE(GatewayEvents(*m_sim).empty()) << "nothing is sent without the right";
}

// A gateway of the test's own on loopback that answers each packet the client sends with the
// datagram answer returns for it (none when empty).
class ScriptedGateway {
public:
    using Answer = std::function<std::vector<std::uint8_t>(const gatewaylink::Packet&)>;
    explicit ScriptedGateway(Answer answer) {
        // Binding to loopback with port 0 lets the kernel choose a free port, which getsockname
        // reads back for Address.
        m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof at;
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&at), sizeof at);
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&at), &length);
        m_port = ntohs(at.sin_port);
        // The 50 ms poll bounds how long the destructor waits for the thread to see m_stop.
        // Datagrams that Parse rejects are dropped without an answer.
        m_thread = std::thread([this, answer = std::move(answer)] {
            while (!m_stop) {
                pollfd p{m_socket, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0)
                    continue;
                std::uint8_t buffer[2048];
                sockaddr_in from{};
                socklen_t fromLength = sizeof from;
                const ssize_t n = ::recvfrom(m_socket, buffer, sizeof buffer, 0,
                                             reinterpret_cast<sockaddr*>(&from), &fromLength);
                const auto packet =
                    n > 0 ? gatewaylink::Parse(buffer, static_cast<std::size_t>(n)) : std::nullopt;
                if (!packet)
                    continue;
                const std::vector<std::uint8_t> reply = answer(*packet);
                if (!reply.empty())
                    ::sendto(m_socket, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from),
                             fromLength);
            }
        });
    }
    // The thread is joined before the socket is closed, so it never polls a closed descriptor.
    ~ScriptedGateway() {
        m_stop = true;
        m_thread.join();
        ::close(m_socket);
    }
    QString Address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

private:
    int m_socket = -1;
    int m_port = 0;
    // Atomic because the destructor writes it while the gateway thread reads it.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Dials the entry at the peer with the key and credentials of the sign-in's connect answer.
DWORD DialPeer(const QString& peer) {
    DialUpEntry entry;
    entry.name = kEntry;
    entry.phoneNumber = peer;
    // ~0u marks a failed write and stays apart from the dial codes the cases expect.
    if (DialUpSetEntry(entry) != 0 || DialUpSetPreSharedKey(kEntry, "Shared-Key-1") != 0)
        return ~0u;
    std::atomic<DialConnection> connection{0};
    const DWORD rc = DialUpDial({kEntry, "", "tun-alice", "Tunnel-Pass-1"}, connection);
    // Each dial is hung up, so no link carries over into the next case.
    DialUpHangUp(connection);
    return rc;
}

TEST_F(NetnsDialTest, HandshakeFailuresGiveTheirCodesAndLeaveNoInterface) {
    using gatewaylink::Packet;
    using gatewaylink::PacketType;
    // A gateway that accepts anyone, proving a key it does not share with us.
    gatewaylink::Nonce clientNonce{};
    const gatewaylink::Nonce serverNonce = gatewaylink::RandomNonce();
    ScriptedGateway impostor([&](const Packet& in) -> std::vector<std::uint8_t> {
        if (in.type == PacketType::Hello) {
            clientNonce = in.nonce;
            // The Challenge carries the gateway's own nonce. The Accept's proof is then made over
            // both nonces and the user name.
            Packet challenge = gatewaylink::MakePacket(PacketType::Challenge, 7);
            challenge.nonce = serverNonce;
            return gatewaylink::Encode(challenge);
        }
        if (in.type != PacketType::Auth)
            return {};
        Packet accept = gatewaylink::MakePacket(PacketType::Accept, 7);
        accept.clientAddress = 0xC6336402; // 198.51.100.2
        accept.peerAddress = 0xC6336401;
        accept.keepaliveMs = 1000;
        // The proof uses a key other than the "Shared-Key-1" that DialPeer sets, so the client
        // must reject this Accept.
        accept.keyProof = gatewaylink::LinkProof("Not-The-Key", gatewaylink::kGatewayKeyLabel, clientNonce,
                                                 serverNonce, "tun-alice");
        return gatewaylink::Encode(accept);
    });
    // A gateway that ends the link before it is up.
    ScriptedGateway closing([](const Packet& in) -> std::vector<std::uint8_t> {
        if (in.type != PacketType::Hello)
            return {};
        // This answers Hello with CLOSE, ending the link before it is up.
        return gatewaylink::Encode(gatewaylink::MakeClose(0, gatewaylink::CloseReason::Dropped));
    });
    const struct {
        const char* name;
        QString peer;
        DWORD code;
    } cases[] = {
        {"a gateway that cannot prove the key", impostor.Address(), DIALUP_ERROR_AUTHENTICATION_FAILURE},
        {"CLOSE during the handshake", closing.Address(), DIALUP_ERROR_REMOTE_DISCONNECTION},
        {"a name that does not resolve", QStringLiteral("gateway.quorvane.invalid"),
         DIALUP_ERROR_NAME_NOT_RESOLVED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Whatever the failure, no interface may remain.
        EXPECT_EQ(DialPeer(c.peer), c.code);
        EXPECT_FALSE(InterfaceFlags(kEntry));
    }
}

TEST_F(NetnsDialTest, GatewayAnsweringGarbageFailsTheDialAndLeavesNoInterface) {
    ScriptedGateway garbage([](const gatewaylink::Packet&) {
        // sizeof counts the terminating null, so the datagram is this HTTP text plus a zero byte,
        // not a gateway packet.
        const char text[] = "HTTP/1.1 200 OK\r\n\r\nnot a gateway";
        return std::vector<std::uint8_t>(text, text + sizeof text);
    });
    DialUpEntry entry;
    entry.name = kEntry;
    entry.phoneNumber = garbage.Address();
    ASSERT_EQ(DialUpSetEntry(entry), 0u);
    std::atomic<DialConnection> connection{0};
    // The reply is not a gateway packet, and the test expects the dial to fail with a protocol
    // error.
    EXPECT_EQ(DialUpDial({kEntry, "", "u", "p"}, connection), DIALUP_ERROR_PROTOCOL);
    EXPECT_FALSE(InterfaceFlags(kEntry));
    // The first hang-up releases the failed dial's handle; a second one on the same value is
    // refused as invalid.
    EXPECT_EQ(DialUpHangUp(connection), 0u) << "the failed dial's handle may still be hung up";
    EXPECT_EQ(DialUpHangUp(connection), DIALUP_ERROR_INVALID_HANDLE);
}

} // namespace
