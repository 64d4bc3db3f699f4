/*
 * Parses a comma-separated text list of IPv4 prefixes into normalized, de-duplicated Prefix
 * values, with a reason for every entry that is not one, and formats a Prefix back as text.
 * ParsePrefixList splits on commas and trims each piece with Trimmed, then hands it to ParseEntry,
 * which uses ParseNumber for the length and for each octet. Shown makes a bad entry printable, and
 * PrefixHash lets a set drop repeats.
 */
#include "tunnel/prefix/PrefixList.h"

#include <unordered_set>

namespace prefixlist {

namespace {

// A decimal number of 1 to 3 digits without a leading zero, at most max.
bool ParseNumber(std::string_view text, unsigned max, unsigned& value) {
    // Three digits at most keep value under 1000, so the sum below cannot overflow. "256" against
    // a max of 255 parses but fails the final check, and "07" is refused for its leading zero.
    if (text.empty() || text.size() > 3)
        return false;
    if (text.size() > 1 && text[0] == '0')
        return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value <= max;
}

// Null when the entry is a prefix, else why not.
const char* ParseEntry(std::string_view entry, Prefix& prefix) {
    std::string_view address = entry;
    unsigned length = 32;
    if (const auto slash = entry.find('/'); slash != std::string_view::npos) {
        address = entry.substr(0, slash);
        if (!ParseNumber(entry.substr(slash + 1), 32, length))
            return "not an IPv4 address with an optional /1 to /32";
        // Refusing 0 here also keeps the shift below under 32 bits; a shift by 32 on a 32-bit
        // value would be undefined.
        if (length == 0)
            return "a /0 prefix takes the whole address space";
    }
    std::uint32_t value = 0;
    for (int octet = 0; octet < 4; ++octet) {
        const auto dot = address.find('.');
        const bool last = octet == 3;
        unsigned part = 0;
        // Octets 0 to 2 need a dot after them, and octet 3 must have none left. "1.2.3" fails at
        // octet 2 and "1.2.3.4.5" at octet 3.
        if (last != (dot == std::string_view::npos) ||
            !ParseNumber(last ? address : address.substr(0, dot), 255, part))
            return "not an IPv4 address with an optional /1 to /32";
        value = (value << 8) | part;
        if (!last)
            address.remove_prefix(dot + 1);
    }
    const std::uint32_t mask = ~std::uint32_t{0} << (32 - length);
    prefix.address = value & mask;
    prefix.length = static_cast<std::uint8_t>(length);
    return nullptr;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string Shown(std::string_view entry) {
    std::string shown(entry.substr(0, 40));
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            c = '?';
    return shown;
}

// Length is below 256, so shifting the address 8 bits up in 64 bits gives each address and length
// pair its own key.
struct PrefixHash {
    std::size_t operator()(const Prefix& p) const noexcept {
        return std::hash<std::uint64_t>{}((std::uint64_t{p.address} << 8) | p.length);
    }
};

} // namespace

PrefixListResult ParsePrefixList(std::string_view text, std::size_t maxEntries) {
    PrefixListResult result;
    // Blank-only text is an ok, empty list, with emptyServiceList left false.
    if (Trimmed(text).empty())
        return result;

    std::unordered_set<Prefix, PrefixHash> seen;
    // index counts every piece, the leading empty one included, and is what a BadEntry reports.
    // count skips that piece and is what maxEntries limits.
    std::size_t index = 0;
    std::size_t count = 0;
    std::string_view rest = text;
    while (true) {
        const auto comma = rest.find(',');
        const std::string_view entry = Trimmed(rest.substr(0, comma));
        // An empty first entry stands for the service's empty list with the host routes after it.
        const bool emptyListBeforeHostRoutes = index == 0 && entry.empty() && comma != std::string_view::npos;
        if (emptyListBeforeHostRoutes) {
            result.emptyServiceList = true;
        } else {
            if (++count > maxEntries) {
                // Going over the limit discards everything gathered so far, so tooMany always
                // comes with empty prefixes and bad lists.
                result = PrefixListResult{};
                result.tooMany = true;
                result.error = "more than " + std::to_string(maxEntries) + " entries";
                return result;
            }
            Prefix prefix;
            const char* why = entry.empty() ? "empty entry" : ParseEntry(entry, prefix);
            if (why)
                result.bad.push_back(BadEntry{index, Shown(entry), why});
            else if (seen.insert(prefix).second)
                result.prefixes.push_back(prefix);
        }
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
        ++index;
    }
    if (!result.bad.empty()) {
        const BadEntry& first = result.bad.front();
        // The message numbers entries from 1: a bad entry at index 2 is reported as "entry 3".
        result.error = "entry " + std::to_string(first.index + 1) + " \"" + first.text + "\": " + first.why;
    }
    return result;
}

std::string FormatPrefix(const Prefix& prefix) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((prefix.address >> shift) & 0xFF);
        out += shift ? "." : "/";
    }
    out += std::to_string(prefix.length);
    return out;
}

} // namespace prefixlist
