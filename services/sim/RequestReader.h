#pragma once

// Reading one request from a connection: the head up to its empty line, then the body by its
// length or in chunks ("Expect: 100-continue" answered on the way). A request that cannot be read
// is still returned, with what arrived of it and HttpRequest::parseError set, so the handler can
// answer and journal it. Used inside the simulator's server only.
#include "services/sim/HttpRequest.h"
#include "services/sim/HttpWire.h"

enum class RequestRead {
    Complete,     // a request (perhaps with parseError set); the connection may serve another
    StreamBroken, // a request whose reading failed part-way; answer it, then close
    IdleEnd,      // the connection ended or timed out between requests: nothing to answer
};

RequestRead ReadRequest(httpwire::ConnectionReader& in, const httpwire::Limits& limits, HttpRequest& req);
