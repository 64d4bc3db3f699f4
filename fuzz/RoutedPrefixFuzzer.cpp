// The route helper's prefix list parser: lists come from a remote service through the client.
// The prefixes read out of any text are proper ones, never more than the limit, and read back the
// same when written out again.
#include "tunnel/prefix/PrefixList.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    constexpr std::size_t kLimit = 50;
    const prefixlist::PrefixListResult result = prefixlist::ParsePrefixList(text, kLimit);
    if (!result.ok()) {
        if (result.error.empty() || (result.tooMany && !result.prefixes.empty()))
            std::abort();
    } else if (!result.error.empty()) {
        std::abort();
    }
    if (result.prefixes.size() > kLimit)
        std::abort();
    std::string written;
    for (const prefixlist::Prefix& p : result.prefixes) {
        if (p.length < 1 || p.length > 32)
            std::abort();
        const std::uint32_t beyond = p.length == 32 ? 0 : ~std::uint32_t{0} >> p.length;
        if (p.address & beyond)
            std::abort();
        written += (written.empty() ? "" : ", ") + prefixlist::FormatPrefix(p);
    }
    const prefixlist::PrefixListResult again = prefixlist::ParsePrefixList(written, kLimit);
    if (!again.ok() || again.prefixes != result.prefixes)
        std::abort();
    return 0;
}
