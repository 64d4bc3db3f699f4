#pragma once

// The route lists as the client sends them: IPv4 entries separated by ",", each entry an
// address with or without "/bits" (without: a host route, /32). One blank may follow a comma
// (the service's lists may come with one, and the client appends its two host routes with
// ", "). The list may begin with ", " when the service sent an empty list and the client
// appended its host routes to it. Anything else is refused: letters, a fourth octet missing,
// leading zeros, more than 32 bits, an empty entry between two commas, any other white space.
// An address with bits set beyond its prefix is taken as the prefix it lies in, which is the
// route the kernel would make of it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace routed {

struct Prefix {
    std::uint32_t address = 0; // host byte order, bits beyond length cleared
    std::uint8_t length = 32;

    friend bool operator==(const Prefix&, const Prefix&) = default;
    friend auto operator<=>(const Prefix&, const Prefix&) = default;
};

struct PrefixListResult {
    bool ok = true;
    std::string error; // when !ok: which entry and why
    std::vector<Prefix> prefixes;
};

// Parses a whole list; refuses it at the first bad entry or when it holds more than maxEntries.
// Repeated prefixes are kept once, in the order of their first appearance.
PrefixListResult ParsePrefixList(std::string_view text, std::size_t maxEntries);

// "a.b.c.d/len"
std::string FormatPrefix(const Prefix& prefix);

} // namespace routed
