/*
 * Frames and parses the requests read from the helper's socket and builds its replies. CheckFrame
 * runs on the bytes received so far and uses ReadHeader to read the outer "<length>:", answering
 * NeedMore, Complete or Bad. Once a frame is Complete, ParseRequest splits it with TakeNetstring,
 * first into the outer content and then into at most five fields, and chooses the operation by the
 * first field. Netstring and EncodeReply build the nested reply the other way round.
 */
#include "services/routed/Request.h"

#include <cstdio>

namespace routed {

namespace {

// Eight digits reach 99999999, more than kMaxRequestBytes (2 * 100000 * 20 + 4096 = 4004096, seven
// digits), and keep value * 10 far from overflowing.
constexpr std::size_t kMaxLengthDigits = 8;

struct Header {
    FrameStatus status = FrameStatus::NeedMore;
    std::size_t content = 0; // Complete: the announced content length
    std::size_t size = 0;    // Complete: the bytes of "<length>:"
    std::string error;
};

// Reads "<length>:" at the start of text.
Header ReadHeader(std::string_view text) {
    Header h;
    std::size_t i = 0;
    std::size_t value = 0;
    // Each byte is checked before the colon is seen, so a ninth digit, or a second digit after a
    // leading 0, is refused without waiting for more. "007:" fails at i = 1, while "0:" passes as
    // an empty netstring.
    for (; i < text.size() && text[i] != ':'; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') {
            h.status = FrameStatus::Bad;
            h.error = "length is not a decimal number";
            return h;
        }
        if (i == kMaxLengthDigits) {
            h.status = FrameStatus::Bad;
            h.error = "length has too many digits";
            return h;
        }
        if (i == 1 && text[0] == '0') {
            h.status = FrameStatus::Bad;
            h.error = "length has a leading zero";
            return h;
        }
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    if (i == text.size())
        return h; // the colon has not arrived yet
    if (i == 0) {
        h.status = FrameStatus::Bad;
        h.error = "length is missing";
        return h;
    }
    h.status = FrameStatus::Complete;
    h.content = value;
    // The header size includes the colon: "12:" gives content 12 and size 3.
    h.size = i + 1;
    return h;
}

// Splits a netstring off the front of text; false with a reason when there is none.
bool TakeNetstring(std::string_view& text, std::string_view& content, std::string& error) {
    const Header h = ReadHeader(text);
    if (h.status != FrameStatus::Complete) {
        // Inside a frame that is already complete, a header still waiting for its colon means the
        // bytes ran out.
        error = h.status == FrameStatus::Bad ? h.error : "field is cut short";
        return false;
    }
    // The colon lies inside text, so text.size() - h.size cannot wrap. The content and its comma
    // must fit in what remains: "3:abc," leaves 4 bytes for 3 + 1.
    if (text.size() - h.size < h.content + 1) {
        error = "field is cut short";
        return false;
    }
    if (text[h.size + h.content] != ',') {
        error = "field does not end with a comma";
        return false;
    }
    content = text.substr(h.size, h.content);
    text.remove_prefix(h.size + h.content + 1);
    return true;
}

} // namespace

FrameCheck CheckFrame(std::string_view received, std::size_t maxContent) {
    FrameCheck check;
    const Header h = ReadHeader(received);
    if (h.status != FrameStatus::Complete) {
        check.status = h.status;
        check.error = h.error;
        return check;
    }
    // The length alone decides, so an oversized request is refused before its body arrives.
    if (h.content > maxContent) {
        check.status = FrameStatus::Bad;
        check.error = "request of " + std::to_string(h.content) + " bytes is longer than the " +
                      std::to_string(maxContent) + " allowed";
        return check;
    }
    // A frame is its header, content and comma: "5:hello," is 2 + 5 + 1 = 8 bytes.
    const std::size_t whole = h.size + h.content + 1;
    if (received.size() < whole)
        return check;
    if (received[whole - 1] != ',') {
        check.status = FrameStatus::Bad;
        check.error = "request does not end with a comma";
        return check;
    }
    if (received.size() > whole) {
        check.status = FrameStatus::Bad;
        check.error = "bytes follow the request";
        return check;
    }
    check.status = FrameStatus::Complete;
    check.length = whole;
    return check;
}

ParsedRequest ParseRequest(std::string_view frame) {
    ParsedRequest parsed;
    auto refuse = [&](Code code, std::string why) {
        parsed.code = code;
        parsed.error = std::move(why);
        return parsed;
    };
    std::string_view rest = frame;
    std::string_view body;
    std::string error;
    // The outer netstring is split again here, so bad framing is refused as kBadRequest whatever
    // the caller checked.
    if (!TakeNetstring(rest, body, error))
        return refuse(kBadRequest, error);
    if (!rest.empty())
        return refuse(kBadRequest, "bytes follow the request");

    std::vector<std::string_view> fields;
    while (!body.empty()) {
        std::string_view field;
        if (!TakeNetstring(body, field, error))
            return refuse(kBadRequest, error);
        // This is checked before the push, so a sixth field refuses the request. Five is what
        // AddRoute takes, the most of any operation.
        if (fields.size() == 5)
            return refuse(kBadRequest, "too many fields");
        fields.push_back(field);
    }
    if (fields.empty())
        return refuse(kBadRequest, "no operation");

    // Operation names compare exactly. The argument fields are copied as given and checked by the
    // caller.
    if (fields[0] == "AddRoute") {
        if (fields.size() != 5)
            return refuse(kBadRequest,
                          "AddRoute takes 4 arguments, got " + std::to_string(fields.size() - 1));
        parsed.request.operation = Operation::AddRoute;
        parsed.request.blackList = fields[1];
        parsed.request.whiteList = fields[2];
        parsed.request.entryName = fields[3];
        parsed.request.ipSetMode = fields[4];
    } else if (fields[0] == "RemoveRoute") {
        if (fields.size() != 2)
            return refuse(kBadRequest,
                          "RemoveRoute takes 1 argument, got " + std::to_string(fields.size() - 1));
        parsed.request.operation = Operation::RemoveRoute;
        parsed.request.blackList = fields[1];
    } else if (fields[0] == "CheckRoute") {
        if (fields.size() != 1)
            return refuse(kBadRequest,
                          "CheckRoute takes no argument, got " + std::to_string(fields.size() - 1));
        parsed.request.operation = Operation::CheckRoute;
    } else {
        // An unknown name gets kUnsupported, apart from the kBadRequest given for broken framing
        // or a wrong field count.
        return refuse(kUnsupported, "unknown operation");
    }
    return parsed;
}

std::string Netstring(std::string_view content) {
    // std::to_string gives the decimal length without leading zeros, as ReadHeader demands; empty
    // content gives "0:,".
    std::string out = std::to_string(content.size());
    out += ':';
    out += content;
    out += ',';
    return out;
}

std::string EncodeReply(Code code, std::string_view message) {
    char hex[16];
    // Ten characters and the terminator fit in 16 bytes. Code 5 becomes "0x00000005", then the
    // field "10:0x00000005,", and the two fields are wrapped once more.
    std::snprintf(hex, sizeof hex, "0x%08x", static_cast<unsigned>(code));
    return Netstring(Netstring(hex) + Netstring(message));
}

} // namespace routed
