#pragma once

// The request format spoken on the helper's socket.
//
// One request per connection, one reply, then the helper closes the connection. Both are
// netstrings ("<length>:<bytes>,", the length in decimal without leading zeros) whose content
// is itself a sequence of netstrings, the fields:
//
//   request = netstring( netstring("AddRoute") netstring(blackList) netstring(whiteList)
//                        netstring(entryName) netstring(ipSetMode as decimal text) )
//           | netstring( netstring("RemoveRoute") netstring(blackList) )
//           | netstring( netstring("CheckRoute") )
//   reply   = netstring( netstring(code as "0x%08x") netstring(message) )
//
// Why netstrings: the outer length tells the helper at once how much is coming, so a request
// over the limit is refused before it is read and a request cut short is told apart from a slow
// one; every field has an exact length, so the list texts (which come from a remote service)
// need no escaping and cannot smuggle a field separator; and the text stays readable in a trace.
#include "services/routed/Codes.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace routed {

// The largest request content accepted: two lists of the most entries allowed, each entry at
// most "255.255.255.255/32" with its separator, and room for the other fields.
constexpr std::size_t kMaxEntries = 100000;
constexpr std::size_t kMaxRequestBytes = 2 * kMaxEntries * 20 + 4096;

enum class FrameStatus { NeedMore, Complete, Bad };

struct FrameCheck {
    FrameStatus status = FrameStatus::NeedMore;
    std::size_t length = 0; // Complete: the bytes of the whole frame
    std::string error;      // Bad: why
};

// Looks at the bytes received so far and tells whether they hold one whole outer netstring of
// at most maxContent bytes. Bytes after the frame make it Bad (one request per connection).
FrameCheck CheckFrame(std::string_view received, std::size_t maxContent = kMaxRequestBytes);

enum class Operation { AddRoute, RemoveRoute, CheckRoute };

struct Request {
    Operation operation = Operation::AddRoute;
    std::string blackList;
    std::string whiteList;
    std::string entryName;
    std::string ipSetMode;
};

struct ParsedRequest {
    Code code = kOk; // kOk, or why the request is refused
    std::string error;
    Request request;
};

// Parses one whole frame (as CheckFrame found it). Only the framing and the field count are
// checked here; the fields' own syntax is the caller's.
ParsedRequest ParseRequest(std::string_view frame);

// Helpers for both ends of the socket.
std::string Netstring(std::string_view content);
std::string EncodeReply(Code code, std::string_view message);

} // namespace routed
