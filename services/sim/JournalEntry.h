#pragma once

// One request in the simulator's journal: what the client sent, and how it was answered.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct JournalEntry {
    std::uint64_t seq = 0; // 1 for the first request after start-up; keeps counting across a clear
    std::string method;
    std::string url; // the absolute URL: as sent through a proxy, else built from the Host header
    std::vector<std::pair<std::string, std::string>> headers; // as sent, in order
    std::string body;
    std::string endpoint; // which endpoint answered ("auth", "connect", ...; "bad-request", "unknown")
    std::string error;    // why the request could not be read, when it could not
    int status = 0;       // the status answered; 0 while pending or when the connection was closed
};
