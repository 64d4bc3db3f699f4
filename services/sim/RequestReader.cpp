/*
 * Reads one request from a connection: ReadHead finds the blank line ending the head, ParseHead
 * splits it, and ReadBody reads the body by Content-Length or by chunks. Faults in syntax or size
 * are not thrown. They go into req.parseError and req.parseStatus and still return Complete, since
 * the stream stays aligned. A broken or timed-out stream returns StreamBroken, and nothing
 * received at all returns IdleEnd.
 */
#include "services/sim/RequestReader.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string_view>
#include <vector>

using namespace httpwire;

namespace {

// The head: up to the first empty line (empty lines before a request are skipped). On success
// headEnd is the head's length and bodyStart where the body begins. begun tells whether any byte
// of a request arrived.
ReadFault ReadHead(ConnectionReader& in, const Limits& limits, std::size_t& headEnd, std::size_t& bodyStart,
                   bool& begun) {
    // The whole buffer is rescanned after each Fill, so a terminator split across two reads is
    // still found.
    headEnd = std::string::npos;
    begun = false;
    for (;;) {
        // Stray CR and LF bytes before a request are dropped; they also do not count as the
        // request having begun.
        while (in.Available() > 0 && (in.Data()[0] == '\n' || in.Data()[0] == '\r'))
            in.Consume(1);
        const std::string_view view(in.Data(), in.Available());
        // The head ends at an LF followed by LF or by CRLF. For "GET / HTTP/1.1\r\n\r\n", the
        // first LF is at 15, so headEnd is 16 (keeping the final LF) and bodyStart is 18.
        for (std::size_t i = view.find('\n'); i != std::string_view::npos; i = view.find('\n', i + 1)) {
            if (i + 1 < view.size() && view[i + 1] == '\n') {
                headEnd = i + 1;
                bodyStart = i + 2;
                break;
            }
            if (i + 2 < view.size() && view[i + 1] == '\r' && view[i + 2] == '\n') {
                headEnd = i + 1;
                bodyStart = i + 3;
                break;
            }
        }
        // A terminator found beyond maxHeadBytes is still too large; the bytes read so far do not
        // decide that.
        if (headEnd != std::string::npos && headEnd > limits.maxHeadBytes)
            return ReadFault::TooLarge;
        if (headEnd != std::string::npos)
            return ReadFault::None;
        if (in.Available() > limits.maxHeadBytes)
            return ReadFault::TooLarge;
        begun = begun || in.Available() > 0;
        // Until a byte of a request arrives, the longer idle timeout applies; after that, the read
        // timeout applies.
        if (const ReadFault f = in.Fill(begun ? limits.readTimeoutMs : limits.idleTimeoutMs);
            f != ReadFault::None)
            return f;
    }
}

// A body in chunks, into req.body; fault is set (with faultStatus) for a malformed or too large
// body, the read fault returned for a stream that failed.
ReadFault ReadChunkedBody(ConnectionReader& in, const Limits& limits, HttpRequest& req, std::string& fault,
                          int& faultStatus) {
    for (;;) {
        std::string line;
        // The chunk-size line is limited to 1024 bytes; chunk extensions after ';' are discarded.
        if (const ReadFault f = in.Line(line, 1024, limits.readTimeoutMs); f != ReadFault::None)
            return f;
        const std::string hex = Trim(line.substr(0, line.find(';')));
        // At most 15 hex digits keeps the size below 2^60, so stoull cannot overflow and the
        // addition in the limit check cannot wrap.
        if (hex.empty() || hex.size() > 15 || !std::all_of(hex.begin(), hex.end(), [](char c) {
                return std::isxdigit(static_cast<unsigned char>(c));
            })) {
            fault = "malformed chunk size";
            return ReadFault::None;
        }
        const std::uint64_t size = std::stoull(hex, nullptr, 16);
        // The limit counts the body gathered so far plus the announced chunk, so it is enforced
        // before any chunk data is read.
        if (req.body.size() + size > limits.maxBodyBytes) {
            fault = "request body too large";
            faultStatus = 413;
            return ReadFault::None;
        }
        if (size == 0) {
            // Trailer fields, up to the empty line; they are not kept.
            ReadFault f;
            do {
                f = in.Line(line, limits.maxHeadBytes, limits.readTimeoutMs);
            } while (f == ReadFault::None && !line.empty());
            return f;
        }
        // Waits for the chunk data plus its CRLF, then checks that the CRLF is present.
        if (const ReadFault f = in.Need(static_cast<std::size_t>(size) + 2, limits.readTimeoutMs);
            f != ReadFault::None)
            return f;
        req.body += in.Take(static_cast<std::size_t>(size));
        if (in.Take(2) != "\r\n") {
            fault = "malformed chunk";
            return ReadFault::None;
        }
    }
}

// The body the head announces (by Content-Length or in chunks), into req.body.
ReadFault ReadBody(ConnectionReader& in, const Limits& limits, HttpRequest& req, std::string& fault,
                   int& faultStatus) {
    const std::string te = req.Header("Transfer-Encoding");
    std::vector<std::string> lengths;
    for (const auto& [n, v] : req.headers) {
        if (strcasecmp(n.c_str(), "Content-Length") == 0)
            lengths.push_back(v);
    }
    const bool chunked = !te.empty();
    std::uint64_t length = 0;
    // Only the exact coding "chunked", in any case, is accepted; lists such as "gzip, chunked" are
    // faults.
    if (chunked && Lower(te) != "chunked") {
        fault = "unsupported transfer coding";
    } else if (chunked && !lengths.empty()) {
        fault = "both Content-Length and Transfer-Encoding";
    } else if (!lengths.empty()) {
        // Repeated Content-Length headers must all be identical digit strings. At most 18 digits
        // fits in a uint64.
        for (const auto& l : lengths) {
            if (l != lengths[0] || l.empty() || l.size() > 18 ||
                !std::all_of(l.begin(), l.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                fault = "invalid Content-Length";
                break;
            }
        }
        if (fault.empty())
            length = std::stoull(lengths[0]);
        if (fault.empty() && length > limits.maxBodyBytes) {
            fault = "request body too large";
            faultStatus = 413;
        }
    }
    if (!fault.empty())
        return ReadFault::None;
    // The interim 100 Continue is sent only when a body is actually expected and the version is
    // 1.1. Its send result is not checked; a dead peer surfaces on the body read.
    if ((chunked || length > 0) && req.version == "HTTP/1.1" &&
        ListHasToken(req.Header("Expect"), "100-continue"))
        SendAll(in.Fd(), "HTTP/1.1 100 Continue\r\n\r\n");
    if (chunked)
        return ReadChunkedBody(in, limits, req, fault, faultStatus);
    if (length == 0)
        return ReadFault::None;
    const ReadFault f = in.Need(static_cast<std::size_t>(length), limits.readTimeoutMs);
    if (f == ReadFault::None)
        req.body = in.Take(static_cast<std::size_t>(length));
    return f;
}

} // namespace

RequestRead ReadRequest(ConnectionReader& in, const Limits& limits, HttpRequest& req) {
    std::string fault;
    // Faults default to 400; size faults set 413, and timeouts set 408.
    int faultStatus = 400;

    std::size_t headEnd = 0, bodyStart = 0;
    bool begun = false;
    ReadFault f = ReadHead(in, limits, headEnd, bodyStart, begun);
    // ReadHead can return TooLarge before it records begun, so bytes still buffered also count as
    // a started request.
    begun = begun || in.Available() > 0;
    if (f != ReadFault::None && !begun)
        return RequestRead::IdleEnd;

    if (f == ReadFault::None) {
        const std::string head(in.Data(), headEnd);
        // Consuming up to bodyStart also drops the blank line, leaving the reader positioned at
        // the body.
        in.Consume(bodyStart);
        if (ParseHead(head, req, fault))
            f = ReadBody(in, limits, req, fault, faultStatus);
        if (fault.empty() && f != ReadFault::None) {
            fault = f == ReadFault::TimedOut ? "timed out reading the request body"
                                             : "connection closed inside the request body";
            faultStatus = f == ReadFault::TimedOut ? 408 : 400;
        }
    } else {
        // Keep what came of the request line so the journal can show it.
        const std::string partial(in.Data(), std::min<std::size_t>(in.Available(), 2048));
        std::string ignored;
        // Only the first line, taken from at most 2048 bytes, is parsed, so method, target and
        // version are filled where readable.
        ParseHead(partial.substr(0, partial.find('\n')), req, ignored);
        fault = f == ReadFault::TooLarge   ? "request head too large"
                : f == ReadFault::TimedOut ? "timed out reading the request head"
                                           : "connection closed inside the request head";
        faultStatus = f == ReadFault::TimedOut ? 408 : 400;
    }
    req.parseError = fault;
    req.parseStatus = faultStatus;
    // Every head fault is StreamBroken, because the next request's start cannot be located.
    return f == ReadFault::None ? RequestRead::Complete : RequestRead::StreamBroken;
}
