// The route helper's prefix list parser: lists come from a remote service through the client.
// An accepted list holds only proper prefixes, never more than the limit, and reads back the
// same when written out again.
#include "services/routed/PrefixList.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    constexpr std::size_t kLimit = 50;
    const routed::PrefixListResult result = routed::ParsePrefixList(text, kLimit);
    if (!result.ok) {
        if (result.error.empty() || !result.prefixes.empty())
            std::abort();
        return 0;
    }
    if (result.prefixes.size() > kLimit)
        std::abort();
    std::string written;
    for (const routed::Prefix& p : result.prefixes) {
        if (p.length > 32)
            std::abort();
        const std::uint32_t beyond = p.length == 32 ? 0 : ~std::uint32_t{0} >> p.length;
        if (p.address & beyond)
            std::abort();
        written += (written.empty() ? "" : ", ") + routed::FormatPrefix(p);
    }
    const routed::PrefixListResult again = routed::ParsePrefixList(written, kLimit);
    if (!again.ok || again.prefixes != result.prefixes)
        std::abort();
    return 0;
}
