/*
 * Encodes and decodes the gateway link's datagrams and computes the proofs used in its handshake.
 * Each datagram starts with a version byte, a type byte and a big-endian 32-bit session, followed
 * by the fields fixed for that type. Parse refuses another version, an unknown type, short fields,
 * over-long text and trailing bytes; Encode writes the same layout. LinkProof is an HMAC-SHA256
 * over a label, both nonces and the user name. The other helpers build and inspect IPv4 packets:
 * checksum, echo replies, UDP filler and destination.
 */
#include "platform/dialup/link/GatewayLink.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstring>

namespace gatewaylink {

namespace {

// A bounds-checked big-endian reader. A read that needs more bytes than remain fails without
// moving, so m_at never passes m_size and the subtraction never wraps.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool Bytes(std::uint8_t* out, std::size_t n) {
        if (m_size - m_at < n)
            return false;
        std::memcpy(out, m_data + m_at, n);
        m_at += n;
        return true;
    }
    bool U8(std::uint8_t& v) { return Bytes(&v, 1); }
    bool U16(std::uint16_t& v) {
        std::uint8_t b[2];
        if (!Bytes(b, 2))
            return false;
        v = static_cast<std::uint16_t>((b[0] << 8) | b[1]);
        return true;
    }
    bool U32(std::uint32_t& v) {
        std::uint8_t b[4];
        if (!Bytes(b, 4))
            return false;
        v = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
        return true;
    }
    // Reads a 16-bit length and then that many bytes. It fails when the length exceeds limit or
    // the bytes left.
    bool Text(std::string& out, std::size_t limit) {
        std::uint16_t n = 0;
        if (!U16(n) || n > limit || m_size - m_at < n)
            return false;
        out.assign(reinterpret_cast<const char*>(m_data + m_at), n);
        m_at += n;
        return true;
    }
    std::size_t Left() const { return m_size - m_at; }
    const std::uint8_t* Here() const { return m_data + m_at; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}
// Text longer than limit is cut to limit bytes. Parse's Text check then accepts what Encode wrote.
void PutText(std::vector<std::uint8_t>& out, const std::string& text, std::size_t limit) {
    const std::size_t n = std::min(text.size(), limit);
    PutU16(out, static_cast<std::uint16_t>(n));
    out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
}
template <std::size_t N> void PutArray(std::vector<std::uint8_t>& out, const std::array<std::uint8_t, N>& a) {
    out.insert(out.end(), a.begin(), a.end());
}

std::uint16_t ReadU16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
void WriteU16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

} // namespace

// The version is checked before the type, so a datagram of another version is refused whatever its
// type byte says.
std::optional<Packet> Parse(const std::uint8_t* data, std::size_t size) {
    if (!data || size < kHeaderSize)
        return std::nullopt;
    Reader r(data, size);
    std::uint8_t version = 0, type = 0;
    Packet p;
    r.U8(version);
    r.U8(type);
    r.U32(p.session);
    if (version != kLinkVersion)
        return std::nullopt;
    p.type = static_cast<PacketType>(type);
    switch (p.type) {
    case PacketType::Hello:
        if (!r.Bytes(p.nonce.data(), p.nonce.size()) || !r.Text(p.userName, kMaxUserName))
            return std::nullopt;
        break;
    case PacketType::Challenge:
        if (!r.Bytes(p.nonce.data(), p.nonce.size()))
            return std::nullopt;
        break;
    case PacketType::Auth:
        if (!r.Bytes(p.keyProof.data(), p.keyProof.size()) ||
            !r.Bytes(p.passwordProof.data(), p.passwordProof.size()))
            return std::nullopt;
        break;
    case PacketType::Accept:
        if (!r.U32(p.clientAddress) || !r.U32(p.peerAddress) || !r.U16(p.keepaliveMs) ||
            !r.Bytes(p.keyProof.data(), p.keyProof.size()))
            return std::nullopt;
        break;
    case PacketType::Refuse:
        if (!r.U8(p.reason) || !r.Text(p.text, kMaxText))
            return std::nullopt;
        break;
    // A Data payload is everything after the header. An empty one, or one longer than
    // kMaxIpPacket, is refused, and it returns at once because no bytes remain.
    case PacketType::Data:
        if (r.Left() == 0 || r.Left() > kMaxIpPacket)
            return std::nullopt;
        p.payload.assign(r.Here(), r.Here() + r.Left());
        return p;
    case PacketType::Keepalive:
    case PacketType::KeepaliveAck:
        break;
    case PacketType::Close:
        if (!r.U8(p.reason))
            return std::nullopt;
        break;
    default:
        return std::nullopt;
    }
    // Every type other than Data has a fixed or length-prefixed layout, so any extra byte makes
    // the datagram invalid.
    if (r.Left() != 0)
        return std::nullopt;
    return p;
}

std::vector<std::uint8_t> Encode(const Packet& p) {
    std::vector<std::uint8_t> out;
    // The reservation is only a size hint; push_back and insert grow the vector past it when
    // needed.
    out.reserve(kHeaderSize + 80 + p.payload.size());
    out.push_back(kLinkVersion);
    out.push_back(static_cast<std::uint8_t>(p.type));
    PutU32(out, p.session);
    switch (p.type) {
    case PacketType::Hello:
        PutArray(out, p.nonce);
        PutText(out, p.userName, kMaxUserName);
        break;
    case PacketType::Challenge:
        PutArray(out, p.nonce);
        break;
    case PacketType::Auth:
        PutArray(out, p.keyProof);
        PutArray(out, p.passwordProof);
        break;
    case PacketType::Accept:
        PutU32(out, p.clientAddress);
        PutU32(out, p.peerAddress);
        PutU16(out, p.keepaliveMs);
        PutArray(out, p.keyProof);
        break;
    case PacketType::Refuse:
        out.push_back(p.reason);
        PutText(out, p.text, kMaxText);
        break;
    case PacketType::Data:
        out.insert(out.end(), p.payload.begin(), p.payload.end());
        break;
    case PacketType::Keepalive:
    case PacketType::KeepaliveAck:
        break;
    case PacketType::Close:
        out.push_back(p.reason);
        break;
    }
    return out;
}

// The message is the label, a zero byte, the client nonce, the server nonce and the user name. The
// zero byte marks where the label ends, and different labels give unrelated proofs from one
// secret.
Proof LinkProof(std::string_view secret, std::string_view label, const Nonce& clientNonce,
                const Nonce& serverNonce, std::string_view userName) {
    std::vector<std::uint8_t> message;
    message.reserve(label.size() + 1 + 32 + userName.size());
    message.insert(message.end(), label.begin(), label.end());
    message.push_back(0);
    message.insert(message.end(), clientNonce.begin(), clientNonce.end());
    message.insert(message.end(), serverNonce.begin(), serverNonce.end());
    message.insert(message.end(), userName.begin(), userName.end());
    Proof out{};
    unsigned int length = 0;
    // An empty view's data() may be null. An empty secret is therefore passed to HMAC as a
    // non-null pointer with length 0.
    static const char kEmpty = 0;
    HMAC(EVP_sha256(), secret.empty() ? &kEmpty : secret.data(), static_cast<int>(secret.size()),
         message.data(), message.size(), out.data(), &length);
    return out;
}

// CRYPTO_memcmp takes the same time wherever the proofs first differ.
bool SameProof(const Proof& a, const Proof& b) {
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Fills the nonce from OpenSSL's random generator.
Nonce RandomNonce() {
    Nonce n{};
    RAND_bytes(n.data(), static_cast<int>(n.size()));
    return n;
}

// Sums big-endian 16-bit words, and an odd last byte counts as the high byte of a word padded with
// zero. Carries are folded back in and the sum is complemented. For example, the words 0x4500 and
// 0x0054 sum to 0x4554, giving 0xBAAB.
std::uint16_t InternetChecksum(const std::uint8_t* data, std::size_t size) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        sum += ReadU16(data + i);
    if (size & 1)
        sum += static_cast<std::uint32_t>(data[size - 1]) << 8;
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

namespace {
// The header length of a well-formed IPv4 packet, or 0.
std::size_t Ipv4HeaderLength(const std::uint8_t* p, std::size_t size) {
    // A packet is well-formed here when it has at least 20 bytes, version 4, and a header length
    // between 20 bytes and the packet size.
    if (!p || size < 20 || (p[0] >> 4) != 4)
        return 0;
    const std::size_t ihl = static_cast<std::size_t>(p[0] & 0x0F) * 4;
    // The total-length field must equal size exactly, so trailing or missing bytes make the packet
    // invalid.
    if (ihl < 20 || ihl > size || ReadU16(p + 2) != size)
        return 0;
    return ihl;
}
} // namespace

// Turns an IPv4 ICMP echo request into its reply. Each checksum field is zeroed before it is
// recomputed, so the old value does not enter the sum.
std::optional<std::vector<std::uint8_t>> EchoReplyFor(const std::uint8_t* packet, std::size_t size) {
    const std::size_t ihl = Ipv4HeaderLength(packet, size);
    if (ihl == 0 || packet[9] != 1 /* ICMP */ || size - ihl < 8 || packet[ihl] != 8 /* echo request */)
        return std::nullopt;
    std::vector<std::uint8_t> out(packet, packet + size);
    // Copying from the untouched request swaps source and destination without a temporary.
    std::memcpy(out.data() + 12, packet + 16, 4);
    std::memcpy(out.data() + 16, packet + 12, 4);
    out[8] = 64; // TTL
    WriteU16(out.data() + 10, 0);
    WriteU16(out.data() + 10, InternetChecksum(out.data(), ihl));
    out[ihl] = 0; // echo reply
    WriteU16(out.data() + ihl + 2, 0);
    WriteU16(out.data() + ihl + 2, InternetChecksum(out.data() + ihl, size - ihl));
    return out;
}

// Builds a zero-filled IPv4 UDP packet from src to dst, port 9 to port 9. The size is kept between
// 28 bytes (a 20-byte IP header and an 8-byte UDP header) and kMaxIpPacket. For example, size 100
// gives total length 100, UDP length 80 and 72 zero payload bytes.
std::vector<std::uint8_t> UdpFiller(std::uint32_t src, std::uint32_t dst, std::size_t size) {
    size = std::max<std::size_t>(size, 28);
    size = std::min(size, kMaxIpPacket);
    std::vector<std::uint8_t> out(size, 0);
    // 0x45 is version 4 with a header of five 32-bit words (20 bytes).
    out[0] = 0x45;
    WriteU16(out.data() + 2, static_cast<std::uint16_t>(size));
    out[8] = 64;
    out[9] = 17; // UDP
    for (int i = 0; i < 4; ++i) {
        out[12 + i] = static_cast<std::uint8_t>(src >> (24 - 8 * i));
        out[16 + i] = static_cast<std::uint8_t>(dst >> (24 - 8 * i));
    }
    WriteU16(out.data() + 10, InternetChecksum(out.data(), 20));
    WriteU16(out.data() + 20, 9);
    WriteU16(out.data() + 22, 9);
    WriteU16(out.data() + 24, static_cast<std::uint16_t>(size - 20));
    // UDP checksum 0: none (allowed over IPv4).
    return out;
}

// Reads the destination from bytes 16 to 19 in host byte order, the same order ConfigureTun takes
// before converting with htonl.
std::optional<std::uint32_t> DestinationOf(const std::uint8_t* packet, std::size_t size) {
    if (Ipv4HeaderLength(packet, size) == 0)
        return std::nullopt;
    return (std::uint32_t{packet[16]} << 24) | (std::uint32_t{packet[17]} << 16) |
           (std::uint32_t{packet[18]} << 8) | packet[19];
}

} // namespace gatewaylink
