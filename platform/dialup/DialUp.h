#pragma once

// The dial-up interface: the one way the tunnel code writes an entry, dials it, hangs up, asks
// for the connection's status and reads the interface table. Two backends answer it, chosen by
// the environment variable QUORVANE_DIALUP when the first call needs one:
//   "networkmanager" (the default)  NetworkManager's L2TP plugin over D-Bus;
//   "simulated"                      a UDP link to the simulator's gateway and a real TUN interface.
// A name without a backend in this build (or an unknown name) gives a backend that fails every
// dial with DIALUP_ERROR_BACKEND_UNAVAILABLE and says why on standard error.
// Tests choose the backend through the seam Seams::dialUp (platform/Seams.h).
//
// The contract, which every backend keeps:
//  - Entries. DialUpSetEntry writes (creates or replaces) the entry under its name. The entry is
//    an L2TP-over-IPsec tunnel with a pre-shared key whose peer is phoneNumber. User name and
//    password are never stored with it: they travel with each dial. DialUpSetPreSharedKey stores
//    the key with an existing or future entry of that name; a later DialUpSetEntry keeps it.
//  - Dial. DialUpDial blocks the calling worker until the tunnel is up (0) or the dial has failed
//    (an error code below). It writes the new connection's handle into `connection` before it
//    blocks, so that another thread can end the pending dial with DialUpHangUp(handle): the dial
//    then returns an error at once (DIALUP_ERROR_USER_DISCONNECTION unless it had failed already)
//    and leaves nothing behind (no interface, no half-written state). After a failed dial the
//    handle stays written; hanging it up is allowed and harmless.
//  - Hang-up. DialUpHangUp ends the connection (pending or up) and removes its interface. Any
//    thread may call it, any number of times; an unknown or already-ended handle gives
//    DIALUP_ERROR_INVALID_HANDLE.
//  - Status. DialUpGetConnectStatus reports Connected while the tunnel carries traffic and
//    Disconnected once the peer ended it or the link was found lost (a backend notices a silent
//    peer within a few seconds). A handle that was hung up, or that never named a connection,
//    gives DIALUP_ERROR_INVALID_HANDLE.
//  - Interface rows. DialUpGetInterfaceRows fills `rows` with one row per network interface of the
//    calling process's network namespace: a description and the kernel's 64-bit octet counters.
//    An interface that carries a tunnel of this process is described by its entry's name
//    (whatever the kernel calls the device); every other row by the interface's own name. The
//    vector is reused (cleared, its capacity kept), so a caller that samples often allocates once.
//
//  - Left behind. DialUpEndLeftBehind(entryName), called once at the program's start, ends what an
//    earlier run of the program left up under the entry (a killed program's tunnel), in the
//    background: it returns at once, and a dial waits until that is done. A backend whose tunnels
//    end with the process has nothing to do.
//
// All functions are thread-safe. Codes are those the platform's own dial-up reports, so the
// window's table of texts applies unchanged.
#include "platform/Types.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// A connection: a number that names one dial from its start until it is hung up; 0 names none.
using DialConnection = std::uint64_t;

constexpr DWORD DIALUP_SUCCESS = 0;
constexpr DWORD DIALUP_ERROR_ACCESS_DENIED = 5;  // no right to make interfaces (CAP_NET_ADMIN)
constexpr DWORD DIALUP_ERROR_INVALID_HANDLE = 6; // the handle names no live connection
constexpr DWORD DIALUP_ERROR_CANNOT_FIND_ENTRY = 623;
constexpr DWORD DIALUP_ERROR_REMOTE_DISCONNECTION = 629; // the peer ended the link during the dial
constexpr DWORD DIALUP_ERROR_USER_DISCONNECTION = 631;   // hung up while dialing
constexpr DWORD DIALUP_ERROR_PORT_NOT_AVAILABLE = 633;   // the tunnel's device could not be made
constexpr DWORD DIALUP_ERROR_NO_ANSWER = 678;            // the peer never answered in time
constexpr DWORD DIALUP_ERROR_AUTHENTICATION_FAILURE = 691;
constexpr DWORD DIALUP_ERROR_BACKEND_UNAVAILABLE = 711; // the chosen backend is not in this build
constexpr DWORD DIALUP_ERROR_PROTOCOL = 734;            // the peer answered what the protocol does not allow
constexpr DWORD DIALUP_ERROR_ALREADY_DIALING = 756;
constexpr DWORD DIALUP_ERROR_SECURITY_NEGOTIATION = 789; // the IPsec negotiation with the gateway failed
constexpr DWORD DIALUP_ERROR_NAME_NOT_RESOLVED = 868;

enum class DialUpEncryption {
    None,     // no data encryption
    Optional, // encrypt when the peer agrees
    Required,
};

// An entry, with the options the tunnel sets.
struct DialUpEntry {
    QString name;
    QString phoneNumber; // the peer: a host name or address, optionally ":port"
    DialUpEncryption encryption = DialUpEncryption::Optional;
    bool remoteDefaultGateway = false;         // the tunnel becomes the default route (full tunnel)
    bool carriesAllTraffic = false;            // all traffic goes through the tunnel (full tunnel, or
                                               // routes that take everything): its DNS comes first
    bool requireEncryptedPassword = false;     // the password is never sent in clear
    bool disableClassBasedStaticRoute = false; // no route for the address's old class network
    bool usePreSharedKey = false;              // IPsec authenticated by the stored key
    bool explicitIpv4Metric = false;           // ipv4InterfaceMetric applies
    int ipv4InterfaceMetric = 0;
    int networkOutageSeconds = 0; // how long an outage may last before the link counts as lost
};

struct DialUpParams {
    QString entryName;
    QString phoneNumber; // empty: the entry's
    QString userName;
    QString password;
};

enum class DialUpConnState {
    Connecting,
    Connected,
    Disconnected,
};

struct DialUpInterfaceRow {
    QString description;
    std::uint64_t inOctets = 0;
    std::uint64_t outOctets = 0;
};

DWORD DialUpSetEntry(const DialUpEntry& entry);
DWORD DialUpSetPreSharedKey(const QString& entryName, const QString& psk);
DWORD DialUpDial(const DialUpParams& params, std::atomic<DialConnection>& connection);
DWORD DialUpHangUp(DialConnection connection);
DWORD DialUpGetConnectStatus(DialConnection connection, DialUpConnState& state);
DWORD DialUpGetInterfaceRows(std::vector<DialUpInterfaceRow>& rows);
void DialUpEndLeftBehind(const QString& entryName);

// A backend answers the functions above; the contract is the one written at the top.
class DialUpBackend {
public:
    virtual ~DialUpBackend() = default;
    virtual DWORD SetEntry(const DialUpEntry& entry) = 0;
    virtual DWORD SetPreSharedKey(const QString& entryName, const QString& psk) = 0;
    virtual DWORD Dial(const DialUpParams& params, std::atomic<DialConnection>& connection) = 0;
    virtual DWORD HangUp(DialConnection connection) = 0;
    virtual DWORD GetConnectStatus(DialConnection connection, DialUpConnState& state) = 0;
    virtual DWORD GetInterfaceRows(std::vector<DialUpInterfaceRow>& rows) = 0;
    virtual void EndLeftBehind(const QString& entryName) { (void)entryName; }
};

// The backend a test installed (Seams::dialUp), else the one named by QUORVANE_DIALUP, made on
// first use and kept for the process's life.
DialUpBackend& CurrentDialUpBackend();

// The backends of this build, by name. Each returns null when it is not part of the build.
std::unique_ptr<DialUpBackend> CreateSimulatedDialUpBackend();
std::unique_ptr<DialUpBackend> CreateNetworkManagerDialUpBackend();

// The kernel's interface table of the calling process's namespace (every row described by the
// interface's own name), for backends and tests: 0, or an errno value when it cannot be read.
DWORD ReadKernelInterfaceRows(std::vector<DialUpInterfaceRow>& rows);
