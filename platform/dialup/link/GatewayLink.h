#pragma once

// The wire format of the simulated tunnel: the datagrams that the simulated dial-up backend and
// the simulator's gateway exchange over UDP. No Qt: the simulator links it on its own.
//
// Every datagram: version (1 byte, kLinkVersion), type (1 byte), session (4 bytes, big-endian;
// 0 until the gateway has assigned one), then the type's body:
//   HELLO      client -> gateway: client nonce (16), user name (2-byte length, bytes)
//   CHALLENGE  gateway -> client: server nonce (16)
//   AUTH       client -> gateway: key proof (32), password proof (32)
//   ACCEPT     gateway -> client: client address (4), peer address (4), keep-alive interval in ms
//              (2), gateway key proof (32)
//   REFUSE     gateway -> client: reason (1), text (2-byte length, bytes)
//   DATA       both ways: one IPv4 packet (the rest of the datagram, 1 to kMaxIpPacket bytes)
//   KEEPALIVE, KEEPALIVE_ACK   both ways: no body
//   CLOSE      both ways: reason (1)
// The handshake proves the pre-shared key and the password without sending either: each proof is
// an HMAC-SHA256 keyed with the secret over a label, both nonces and the user name (LinkProof).
// The gateway proves the key back in ACCEPT, so a client never sends traffic to an impostor.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gatewaylink {

constexpr std::uint8_t kLinkVersion = 1;
constexpr std::size_t kHeaderSize = 6;
constexpr std::size_t kMaxIpPacket = 1500;
constexpr std::size_t kMaxUserName = 256;
constexpr std::size_t kMaxText = 512;
constexpr std::uint16_t kDefaultPort = 1701;

enum class PacketType : std::uint8_t {
    Hello = 1,
    Challenge = 2,
    Auth = 3,
    Accept = 4,
    Refuse = 5,
    Data = 6,
    Keepalive = 7,
    KeepaliveAck = 8,
    Close = 9,
};

enum class RefuseReason : std::uint8_t {
    Credentials = 1, // unknown user, wrong password or wrong key
    Policy = 2,      // the gateway refuses every dial (told so by its operator)
};

enum class CloseReason : std::uint8_t {
    HungUp = 1,
    Dropped = 2, // the gateway's operator dropped the link
};

using Nonce = std::array<std::uint8_t, 16>;
using Proof = std::array<std::uint8_t, 32>;

struct Packet {
    PacketType type = PacketType::Hello;
    std::uint32_t session = 0;
    Nonce nonce{};                     // HELLO (client's), CHALLENGE (server's)
    std::string userName;              // HELLO
    Proof keyProof{};                  // AUTH, ACCEPT
    Proof passwordProof{};             // AUTH
    std::uint32_t clientAddress = 0;   // ACCEPT, host order
    std::uint32_t peerAddress = 0;     // ACCEPT, host order
    std::uint16_t keepaliveMs = 0;     // ACCEPT
    std::uint8_t reason = 0;           // REFUSE, CLOSE
    std::string text;                  // REFUSE
    std::vector<std::uint8_t> payload; // DATA
};

// A packet of a type for a session, every other field empty.
inline Packet MakePacket(PacketType type, std::uint32_t session) {
    Packet p;
    p.type = type;
    p.session = session;
    return p;
}
inline Packet MakeClose(std::uint32_t session, CloseReason reason) {
    Packet p = MakePacket(PacketType::Close, session);
    p.reason = static_cast<std::uint8_t>(reason);
    return p;
}

// Reads one datagram. Anything that is not exactly one well-formed packet of a known type (short,
// long, a wrong version, lengths past the end, an empty or oversized DATA) gives nullopt.
std::optional<Packet> Parse(const std::uint8_t* data, std::size_t size);
// The datagram for a packet (fields a type does not carry are ignored; texts are cut to their
// limits).
std::vector<std::uint8_t> Encode(const Packet& packet);

// HMAC-SHA256(secret, label | client nonce | server nonce | user name).
Proof LinkProof(std::string_view secret, std::string_view label, const Nonce& clientNonce,
                const Nonce& serverNonce, std::string_view userName);
// Compares two proofs in constant time.
bool SameProof(const Proof& a, const Proof& b);
// A nonce from the system's random source.
Nonce RandomNonce();

// The labels of the three proofs.
inline constexpr std::string_view kClientKeyLabel = "quorvane-link client key";
inline constexpr std::string_view kPasswordLabel = "quorvane-link password";
inline constexpr std::string_view kGatewayKeyLabel = "quorvane-link gateway key";

// IPv4 helpers for the gateway's answers.
// The Internet checksum of a buffer (one's complement of the one's complement sum).
std::uint16_t InternetChecksum(const std::uint8_t* data, std::size_t size);
// For an ICMP echo request (IPv4 without options or with them), the echo reply: addresses swapped,
// type 0, both checksums recomputed. nullopt for anything else.
std::optional<std::vector<std::uint8_t>> EchoReplyFor(const std::uint8_t* packet, std::size_t size);
// An IPv4/UDP packet of `size` bytes in total (at least 28) from src:9 to dst:9 (discard port).
std::vector<std::uint8_t> UdpFiller(std::uint32_t src, std::uint32_t dst, std::size_t size);
// The destination address of an IPv4 packet (host order), or nullopt when it is none.
std::optional<std::uint32_t> DestinationOf(const std::uint8_t* packet, std::size_t size);

} // namespace gatewaylink
