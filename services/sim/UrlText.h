#pragma once

// Splitting request targets and decoding query strings and form bodies.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace urltext {

// A request target taken apart. A proxied request carries an absolute URL
// ("http://host:port/path?query"); a direct one only the path and query.
struct Target {
    bool absolute = false;
    std::string scheme;    // lower case; empty for a direct request
    std::string authority; // host[:port] as written
    std::string host;      // lower case, without port
    std::string path;      // still percent-encoded, "/" at least
    std::string query;     // without the "?"
};

// nullopt for a target that is neither an absolute URL nor a path.
std::optional<Target> SplitTarget(std::string_view target);

// The host of a URL or of a bare "host[:port][/...]" text, lower case; empty when there is none.
std::string HostOf(std::string_view urlOrDomain);

// %XX sequences decoded; a "%" not followed by two hex digits stays as it is. With plusIsSpace
// (form bodies), "+" becomes a blank.
std::string PercentDecode(std::string_view text, bool plusIsSpace);

// "a=1&b=2" into its pairs, decoded, in order.
std::vector<std::pair<std::string, std::string>> ParseQuery(std::string_view query, bool plusIsSpace);

// The value of the first pair of that name, if any.
std::optional<std::string> Find(const std::vector<std::pair<std::string, std::string>>& pairs,
                                std::string_view name);

} // namespace urltext
