#pragma once

// One request as the simulator received it. The head is kept exactly as sent (header names in
// their own case and order, duplicates included) because the journal must show what a client
// really put on the wire, and the client's add-if-new header rule is only visible that way.
#include <string>
#include <utility>
#include <vector>

struct HttpRequest {
    std::string method;
    std::string target;  // as in the request line: a path with query, or an absolute URL through a proxy
    std::string version; // "HTTP/1.1" or "HTTP/1.0"
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body; // after chunked decoding

    // Filled by the server when the request could not be read; method, target and headers then
    // hold whatever arrived before the fault.
    std::string parseError;
    int parseStatus = 400; // what to answer with when parseError is set (400, 408 or 413)

    // The address of the socket the request came in on, "127.0.0.1:PORT".
    std::string localAddress;
    // It came in over TLS (the simulator's HTTPS listener).
    bool secure = false;

    // The value of the first header of that name (compared without regard to case), or empty.
    std::string Header(const std::string& name) const;
    bool HasHeader(const std::string& name) const;
};
