// The simulated tunnel's datagrams, as both ends read them: the parser the dial-up backend uses
// for what the gateway sends, and the gateway's own handling of what a client sends (through a
// gateway with no socket, so nothing leaves the process). Whatever parses must encode back to
// the same bytes, and the IPv4 helpers must never read past the packet.
#include "platform/dialup/link/GatewayLink.h"
#include "services/sim/Gateway.h"
#include "services/sim/Journal.h"

#include <netinet/in.h>

#include <cstdlib>
#include <cstring>

using namespace gatewaylink;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (const auto packet = Parse(data, size)) {
        const auto again = Encode(*packet);
        if (again.size() != size || std::memcmp(again.data(), data, size) != 0)
            std::abort(); // a packet that parses has exactly one encoding
        if (packet->type == PacketType::Data) {
            EchoReplyFor(packet->payload.data(), packet->payload.size());
            DestinationOf(packet->payload.data(), packet->payload.size());
        }
    }

    static Journal journal(64, 1 << 20);
    static SimGateway gateway(journal);
    static const bool authorized = [] {
        gateway.Authorize("fuzz", "password", "key");
        return true;
    }();
    (void)authorized;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_port = htons(40000);
    from.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    gateway.HandleDatagram(data, size, &from, sizeof from);
    return 0;
}
