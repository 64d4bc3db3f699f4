#pragma once

// What the simulator fixtures of the sign-in and tunnel tests share: reading the request journal
// and cutting the client off from the network.
#include "services/sim/ServiceSimulator.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace simjournal {

// The entries of one endpoint, in the order they came.
inline std::vector<JournalEntry> EntriesOf(const std::vector<JournalEntry>& journal,
                                           const std::string& endpoint) {
    std::vector<JournalEntry> out;
    for (const auto& e : journal)
        if (e.endpoint == endpoint)
            out.push_back(e);
    return out;
}

// A header line's value, its name compared without regard to case.
inline std::optional<std::string> Header(const JournalEntry& e, const std::string& name) {
    for (const auto& [n, v] : e.headers)
        if (strcasecmp(n.c_str(), name.c_str()) == 0)
            return v;
    return std::nullopt;
}

// Points the process's HTTP proxy at a loopback port bound and closed again: nobody accepts
// there for the rest of the test, so every request fails to connect.
inline void MakeNetworkUnreachable() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    const int port = ntohs(addr.sin_port);
    ::close(fd);
    setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(port)).c_str(), 1);
}

} // namespace simjournal
