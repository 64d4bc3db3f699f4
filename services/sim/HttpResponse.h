#pragma once

// What the simulator answers to one request. Besides a normal reply it can stand for an
// injected transport fault: closing the connection without sending anything.
#include <string>
#include <utility>
#include <vector>

struct HttpResponse {
    int status = 200;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers; // beyond type, length and connection
    std::string body;
    bool closeWithoutReply = false;

    static HttpResponse Json(int status, std::string body) {
        HttpResponse r;
        r.status = status;
        r.body = std::move(body);
        return r;
    }
};
