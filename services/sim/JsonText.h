#pragma once

// JSON helpers shared by the simulator's parts.
#include <nlohmann/json.hpp>
#include <string>

namespace jsontext {

// Compact text, as the client's substring readers need (no blanks between tokens). A text that
// is not UTF-8 is written with replacement characters instead of throwing.
std::string Dump(const nlohmann::ordered_json& value);

// Whether objects and lists in the text nest deeper than limit; checked before parsing so that
// a hostile body costs a scan, not a tree.
bool NestedDeeperThan(const std::string& text, int limit);

} // namespace jsontext
