#pragma once

// What the simulator answers to one request. Besides a normal reply it can stand for an
// injected transport fault: closing the connection without sending anything, resetting it, or
// sending the head and half the body and then closing.
#include <string>
#include <utility>
#include <vector>

struct HttpResponse {
    int status = 200;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers; // beyond type, length and connection
    std::string body;
    bool closeWithoutReply = false;
    enum class Cut {
        None,
        MidAnswer, // the status line, the headers and half the body, then an orderly close
        Reset,     // nothing sent; the connection is aborted (the peer reads a reset)
    };
    Cut cut = Cut::None;

    static HttpResponse Json(int status, std::string body) {
        HttpResponse r;
        r.status = status;
        r.body = std::move(body);
        return r;
    }
};
