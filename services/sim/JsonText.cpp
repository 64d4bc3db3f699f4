/*
 * Text-level JSON helpers: a compact dump that tolerates invalid UTF-8, and a nesting-depth scan
 * that runs without parsing.
 */
#include "services/sim/JsonText.h"

namespace jsontext {

std::string Dump(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Brackets inside strings are ignored, and a backslash skips the escaped character so \" does not
// end a string. For example, "[[1]]" with limit 1 returns true.
bool NestedDeeperThan(const std::string& text, int limit) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > limit)
                return true;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return false;
}

} // namespace jsontext
