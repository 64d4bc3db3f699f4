#pragma once

// The grammar of the service's route lists, shared by the client (which reads the lists out of
// the service's answer) and the route helper (which gets them from the client): both read a list
// the same way, so a list the client passes on is a list the helper takes.
//
// A list is IPv4 entries separated by ","; each entry is an address with or without "/bits"
// (without: a host route, /32), with any blanks (space, tab, CR, LF) around it, as a
// pretty-printed JSON list has them. The first entry may be empty when others follow: that is the
// service's empty list with the client's two host routes appended (", a/32, b/32"). A list of
// blanks only is an empty list. Bits beyond the prefix length are cleared (the route the kernel
// would make of it). Repeated prefixes are kept once, in the order of their first appearance.
//
// Not a prefix: letters, a host name, an IPv6 prefix, a fourth octet missing, leading zeros (read
// as octal by some tools), more than 32 bits, and a length of 0: no list may take the whole
// address space, which would turn a split tunnel into a full one. Each such entry is reported
// with its text; the client drops it and logs it, the helper refuses the whole request.
//
// No Qt here: the helper links this and nothing of the client.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace prefixlist {

struct Prefix {
    std::uint32_t address = 0; // host byte order, bits beyond length cleared
    std::uint8_t length = 32;  // 1 to 32

    friend bool operator==(const Prefix&, const Prefix&) = default;
    friend auto operator<=>(const Prefix&, const Prefix&) = default;
};

struct BadEntry {
    std::size_t index = 0; // 0-based position in the list
    std::string text;      // the entry (at most 40 bytes of it, control bytes shown as "?")
    std::string why;
};

struct PrefixListResult {
    std::vector<Prefix> prefixes; // the entries that are prefixes
    std::vector<BadEntry> bad;    // the entries that are not
    bool tooMany = false;         // more than maxEntries entries: prefixes and bad are then empty
    bool emptyServiceList = false; // began with the empty entry of the service's empty list
    std::string error;            // the first problem, for a log line; empty when ok()

    bool ok() const { return bad.empty() && !tooMany; }
};

// Parses a whole list. Every entry counts against maxEntries, repeated or bad ones too: the limit
// bounds the work a list may cause.
PrefixListResult ParsePrefixList(std::string_view text, std::size_t maxEntries);

// "a.b.c.d/len"
std::string FormatPrefix(const Prefix& prefix);

} // namespace prefixlist
