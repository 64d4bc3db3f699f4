#include "services/sim/UrlText.h"

#include <cctype>

namespace urltext {

namespace {

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string HostOfAuthority(std::string_view authority) {
    // The last '@' ends any userinfo, so "user:p@ss@host" still yields "host".
    if (const auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    // A bracketed IPv6 literal keeps its brackets and drops the port: "[::1]:8080" gives "[::1]".
    // Without a ']' the whole authority is taken.
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        return Lower(authority.substr(0, close == std::string_view::npos ? authority.size() : close + 1));
    }
    // Otherwise the host ends at the first ':', so "Example.com:80" gives "example.com".
    return Lower(authority.substr(0, authority.find(':')));
}

} // namespace

std::optional<Target> SplitTarget(std::string_view target) {
    Target t;
    std::string_view rest = target;
    if (!rest.empty() && rest.front() != '/') {
        const auto sep = rest.find("://");
        if (sep == std::string_view::npos || sep == 0)
            return std::nullopt;
        t.absolute = true;
        t.scheme = Lower(rest.substr(0, sep));
        rest.remove_prefix(sep + 3);
        const auto end = rest.find_first_of("/?#");
        t.authority = std::string(rest.substr(0, end));
        t.host = HostOfAuthority(t.authority);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        if (t.host.empty())
            return std::nullopt;
    }
    // The fragment is dropped before the query is split off, so a '?' after '#' is ignored.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos)
        rest = rest.substr(0, hash);
    const auto q = rest.find('?');
    const std::string_view path = rest.substr(0, q);
    // Assigned through assign(): GCC 12 reports a false overlap (-Wrestrict) for the
    // assignment of a literal to a string it has just built.
    t.path.assign(path.empty() ? std::string_view("/") : path);
    if (q != std::string_view::npos)
        t.query.assign(rest.substr(q + 1));
    return t;
}

std::string HostOf(std::string_view urlOrDomain) {
    // Without "://" the text is read as a domain: "Example.com/a" gives "example.com".
    if (const auto sep = urlOrDomain.find("://"); sep != std::string_view::npos)
        urlOrDomain.remove_prefix(sep + 3);
    return HostOfAuthority(urlOrDomain.substr(0, urlOrDomain.find_first_of("/?#")));
}

std::string PercentDecode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // An escape needs two hex digits after '%', so "%41" gives 'A', while "%4" or "%zz" is
        // copied unchanged.
        if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> ParseQuery(std::string_view query, bool plusIsSpace) {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t start = 0;
    while (start < query.size()) {
        auto end = query.find('&', start);
        if (end == std::string_view::npos)
            end = query.size();
        const std::string_view item = query.substr(start, end - start);
        // Empty items from "a&&b" are skipped, and an item without '=' gets an empty value:
        // "a=1&b" gives (a,"1"), (b,"").
        if (!item.empty()) {
            const auto eq = item.find('=');
            out.emplace_back(PercentDecode(item.substr(0, eq), plusIsSpace),
                             eq == std::string_view::npos ? std::string()
                                                          : PercentDecode(item.substr(eq + 1), plusIsSpace));
        }
        start = end + 1;
    }
    return out;
}

std::optional<std::string> Find(const std::vector<std::pair<std::string, std::string>>& pairs,
                                std::string_view name) {
    // The first pair with that name wins, and the comparison is case-sensitive on the decoded
    // names.
    for (const auto& [n, v] : pairs) {
        if (n == name)
            return v;
    }
    return std::nullopt;
}

} // namespace urltext
