// The helper's parsers without a kernel: the prefix lists and the request framing.
#include "services/routed/PrefixList.h"
#include "services/routed/Request.h"

#include <gtest/gtest.h>

using namespace routed;

namespace {

std::string Formatted(const PrefixListResult& r) {
    std::string out;
    for (const Prefix& p : r.prefixes)
        out += (out.empty() ? "" : " ") + FormatPrefix(p);
    return out;
}

} // namespace

TEST(RoutedPrefixList, AcceptsTheListsTheClientSends) {
    struct Case {
        const char* text;
        const char* prefixes;
    } cases[] = {
        {"", ""},
        {"10.0.0.0/8", "10.0.0.0/8"},
        {"1.2.3.4", "1.2.3.4/32"},
        {"0.0.0.0/0,255.255.255.255/32", "0.0.0.0/0 255.255.255.255/32"},
        {"10.0.0.0/8, 192.0.2.1/32", "10.0.0.0/8 192.0.2.1/32"}, // one blank after a comma
        {", 198.51.100.7/32, 203.0.113.9/32",
         "198.51.100.7/32 203.0.113.9/32"},                  // empty service list + host routes
        {"10.1.2.3/8", "10.0.0.0/8"},                        // bits beyond the prefix cleared
        {"10.0.0.0/8,10.0.0.0/8, 10.9.9.9/8", "10.0.0.0/8"}, // repeats kept once
    };
    for (const Case& c : cases) {
        const PrefixListResult r = ParsePrefixList(c.text, 100);
        EXPECT_TRUE(r.ok) << c.text << ": " << r.error;
        EXPECT_EQ(Formatted(r), c.prefixes) << c.text;
    }
}

TEST(RoutedPrefixList, RefusesTheWholeListAtTheFirstBadEntry) {
    const char* cases[] = {
        "abc",
        "10.0.0.0/33",
        "1.2.3",
        "1.2.3.4.5",
        "1.2.3.256",
        "1.2.3.4/",
        "/8",
        "1.2.3.4/8/8",
        "10.0.0.0/8,,10.1.0.0/16",  // empty entry between two commas
        "10.0.0.0/8,",              // empty last entry
        ",10.0.0.0/8",              // empty first entry not followed by the blank of the host routes
        ", ",                       // nothing after the blank
        "10.0.0.0/8,  10.1.0.0/16", // two blanks
        "10.0.0.0/8,\t10.1.0.0/16", // other white space
        " 10.0.0.0/8",              // blank without a comma
        "10.0.0.0/8 ",              // trailing blank
        "10.0.0.0/8\n",             // line feed
        "010.0.0.0/8",
        "10.0.0.0/08",
        "1.2.3.-4",
        "+1.2.3.4",
        "1.2.3.4/+8",
        "0x1.2.3.4",
        "::1",
        "2001:db8::/32",
    };
    for (const char* text : cases) {
        const PrefixListResult r = ParsePrefixList(text, 100);
        EXPECT_FALSE(r.ok) << '"' << text << '"';
        EXPECT_TRUE(r.prefixes.empty());
        EXPECT_FALSE(r.error.empty());
    }
    EXPECT_FALSE(ParsePrefixList(std::string("1.2.3.4\0", 8), 100).ok); // a NUL inside the text

    // The good entries before the bad one are named nowhere: the whole list is refused.
    const PrefixListResult r = ParsePrefixList("10.0.0.0/8, 10.1.0.0/16,x", 100);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("entry 3"), std::string::npos) << r.error;
}

TEST(RoutedPrefixList, CountsEntriesAgainstTheLimit) {
    EXPECT_TRUE(ParsePrefixList("1.0.0.0/8,2.0.0.0/8,3.0.0.0/8", 3).ok);
    const PrefixListResult over = ParsePrefixList("1.0.0.0/8,2.0.0.0/8,3.0.0.0/8,4.0.0.0/8", 3);
    EXPECT_FALSE(over.ok);
    EXPECT_NE(over.error.find("more than 3"), std::string::npos);
    // Repeats count: the limit bounds the work a request may ask for, not the routes.
    EXPECT_FALSE(ParsePrefixList("1.0.0.0/8,1.0.0.0/8,1.0.0.0/8,1.0.0.0/8", 3).ok);
}

TEST(RoutedRequest, FramesAndFields) {
    const std::string add = Netstring(Netstring("AddRoute") + Netstring("1.2.3.4") + Netstring("") +
                                      Netstring("Quorvane_L2TP") + Netstring("0"));
    EXPECT_EQ(CheckFrame(add).status, FrameStatus::Complete);
    EXPECT_EQ(CheckFrame(add).length, add.size());
    const ParsedRequest parsed = ParseRequest(add);
    ASSERT_EQ(parsed.code, kOk) << parsed.error;
    EXPECT_EQ(parsed.request.operation, Operation::AddRoute);
    EXPECT_EQ(parsed.request.blackList, "1.2.3.4");
    EXPECT_EQ(parsed.request.whiteList, "");
    EXPECT_EQ(parsed.request.entryName, "Quorvane_L2TP");
    EXPECT_EQ(parsed.request.ipSetMode, "0");

    // Every proper beginning of a request waits for more.
    for (std::size_t n = 0; n < add.size(); ++n)
        EXPECT_EQ(CheckFrame(std::string_view(add).substr(0, n)).status, FrameStatus::NeedMore) << n;

    const ParsedRequest remove = ParseRequest(Netstring(Netstring("RemoveRoute") + Netstring("1.2.3.4")));
    ASSERT_EQ(remove.code, kOk);
    EXPECT_EQ(remove.request.operation, Operation::RemoveRoute);
}

TEST(RoutedRequest, RefusesBrokenFraming) {
    struct Case {
        std::string bytes;
        Code code;
    } cases[] = {
        {"x", kBadRequest},
        {":", kBadRequest},
        {"01:a,", kBadRequest},
        {"123456789", kBadRequest},                                // nine digits: longer than any request
        {std::to_string(kMaxRequestBytes + 1) + ":", kBadRequest}, // refused from its length alone
        {"3:abc;", kBadRequest},
        {Netstring(Netstring("RemoveRoute") + Netstring("")) + "x", kBadRequest}, // bytes after it
        {Netstring(""), kBadRequest},
        {Netstring("garbage"), kBadRequest},
        {Netstring("5:abc,"), kBadRequest},
        {Netstring(Netstring("AddRoute") + Netstring("")), kBadRequest},
        {Netstring(Netstring("RemoveRoute")), kBadRequest},
        {Netstring(Netstring("RemoveRoute") + Netstring("") + Netstring("")), kBadRequest},
        {Netstring(Netstring("AddRoute") + Netstring("") + Netstring("") + Netstring("") + Netstring("") +
                   Netstring("")),
         kBadRequest},
        {Netstring(Netstring("addroute") + Netstring("") + Netstring("") + Netstring("e") + Netstring("0")),
         kUnsupported},
    };
    for (const Case& c : cases) {
        const FrameCheck check = CheckFrame(c.bytes);
        if (check.status == FrameStatus::Bad) {
            EXPECT_EQ(c.code, kBadRequest) << c.bytes;
            EXPECT_FALSE(check.error.empty());
            continue;
        }
        ASSERT_EQ(check.status, FrameStatus::Complete) << c.bytes;
        const ParsedRequest parsed = ParseRequest(c.bytes);
        EXPECT_EQ(parsed.code, c.code) << c.bytes;
        EXPECT_FALSE(parsed.error.empty()) << c.bytes;
    }
}
