// The route helper's request framing and parser: any bytes a local client may send. A complete
// frame must parse or be refused with a reason; an accepted request re-encodes to the same bytes.
#include "services/routed/Request.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Small limits reach the length checks with small inputs.
    for (const std::size_t limit : {std::size_t{64}, routed::kMaxRequestBytes}) {
        const routed::FrameCheck check = routed::CheckFrame(bytes, limit);
        if (check.status == routed::FrameStatus::Bad && check.error.empty())
            std::abort();
        if (check.status != routed::FrameStatus::Complete)
            continue;
        if (check.length != size)
            std::abort();
        const routed::ParsedRequest parsed = routed::ParseRequest(bytes);
        if (parsed.code != routed::kOk) {
            if (parsed.error.empty())
                std::abort();
            continue;
        }
        const routed::Request& r = parsed.request;
        std::string fields;
        if (r.operation == routed::Operation::AddRoute)
            fields = routed::Netstring("AddRoute") + routed::Netstring(r.blackList) + routed::Netstring(r.whiteList) +
                     routed::Netstring(r.entryName) + routed::Netstring(r.ipSetMode);
        else
            fields = routed::Netstring("RemoveRoute") + routed::Netstring(r.blackList);
        if (routed::Netstring(fields) != bytes)
            std::abort();
    }
    return 0;
}
