/*
 * Looks up request headers by name without regard to case, taking the first match in received
 * order.
 */
#include "services/sim/HttpRequest.h"

#include <strings.h>

std::string HttpRequest::Header(const std::string& name) const {
    for (const auto& [n, v] : headers) {
        if (strcasecmp(n.c_str(), name.c_str()) == 0)
            return v;
    }
    return {};
}

// Tells a header sent with an empty value apart from an absent one, which Header cannot.
bool HttpRequest::HasHeader(const std::string& name) const {
    for (const auto& h : headers) {
        if (strcasecmp(h.first.c_str(), name.c_str()) == 0)
            return true;
    }
    return false;
}
