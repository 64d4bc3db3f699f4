// The parsers without a kernel: the route list grammar the client and the helper share, and the
// helper's request framing.
#include "services/routed/Request.h"
#include "tunnel/prefix/PrefixList.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace routed;
using namespace prefixlist;

namespace {

// Joins the parsed prefixes with single spaces through FormatPrefix, so an empty list gives "" and
// each case below can compare the whole result, order included, as one string.
std::string Formatted(const PrefixListResult& r) {
    std::string out;
    for (const Prefix& p : r.prefixes)
        out += (out.empty() ? "" : " ") + FormatPrefix(p);
    return out;
}

} // namespace

TEST(PrefixList, AcceptsTheListsTheServiceAndTheClientSend) {
    struct Case {
        const char* text;
        const char* prefixes;
    } cases[] = {
        {"", ""},
        {" \n ", ""},
        {"10.0.0.0/8", "10.0.0.0/8"},
        {"1.2.3.4", "1.2.3.4/32"},
        {"0.0.0.0/1,255.255.255.255/32", "0.0.0.0/1 255.255.255.255/32"},
        {"10.0.0.0/8, 192.0.2.1/32", "10.0.0.0/8 192.0.2.1/32"},
        {"\n    10.0.0.0/8,\n    192.0.2.1\n  ", "10.0.0.0/8 192.0.2.1/32"}, // pretty-printed JSON
        {" 10.0.0.0/8 ,\t10.1.0.0/16\r\n", "10.0.0.0/8 10.1.0.0/16"},
        {", 198.51.100.7/32, 203.0.113.9/32",
         "198.51.100.7/32 203.0.113.9/32"},                  // empty service list + host routes
        {"10.1.2.3/8", "10.0.0.0/8"},                        // bits beyond the prefix cleared
        {"10.0.0.0/8,10.0.0.0/8, 10.9.9.9/8", "10.0.0.0/8"}, // repeats kept once
    };
    for (const Case& c : cases) {
        const PrefixListResult r = ParsePrefixList(c.text, 100);
        EXPECT_TRUE(r.ok()) << c.text << ": " << r.error;
        EXPECT_EQ(Formatted(r), c.prefixes) << c.text;
    }
}

// Each bad entry sits second, between two good ones, so the test shows the parser goes on past it:
// both neighbours survive, exactly one bad record has the zero-based index 1, and the error text
// counts from one as "entry 2".
TEST(PrefixList, NamesEachEntryThatIsNotAPrefixAndKeepsTheRest) {
    const char* cases[] = {
        "abc",
        "vpn.example.com",
        "10.0.0.0/33",
        "0.0.0.0/0", // the whole address space: never from a list
        "1.2.3",
        "1.2.3.4.5",
        "1.2.3.256",
        "1.2.3.4/",
        "/8",
        "1.2.3.4/8/8",
        "1.2.3.4 /8",
        "1.2.3.4 5.6.7.8",
        "010.0.0.0/8",
        "10.0.0.0/08",
        "1.2.3.-4",
        "+1.2.3.4",
        "1.2.3.4/+8",
        "0x1.2.3.4",
        "::1",
        "2001:db8::/32",
    };
    for (const char* entry : cases) {
        const PrefixListResult r = ParsePrefixList(std::string("192.0.2.0/24, ") + entry + ", 198.51.100.0/24", 100);
        EXPECT_FALSE(r.ok()) << '"' << entry << '"';
        EXPECT_EQ(Formatted(r), "192.0.2.0/24 198.51.100.0/24") << entry;
        ASSERT_EQ(r.bad.size(), 1u) << entry;
        EXPECT_EQ(r.bad[0].index, 1u);
        EXPECT_FALSE(r.bad[0].why.empty());
        EXPECT_NE(r.error.find("entry 2"), std::string::npos) << r.error;
    }
    // A NUL inside an entry is shown, never cut at.
    const PrefixListResult nul = ParsePrefixList(std::string("1.2.3.4\0x", 9), 100);
    ASSERT_EQ(nul.bad.size(), 1u);
    // The NUL is shown as '?' in the reported text, so the message stays printable while the whole
    // entry is still shown.
    EXPECT_EQ(nul.bad[0].text, "1.2.3.4?x");
    // Empty entries other than the first one before the host routes.
    for (const char* text : {"10.0.0.0/8,,10.1.0.0/16", "10.0.0.0/8,", ", ", ",10.0.0.0/8, ,"})
        EXPECT_FALSE(ParsePrefixList(text, 100).ok()) << '"' << text << '"';
}

// With a limit of 3 a list of exactly three passes; a fourth entry sets tooMany and empties
// prefixes entirely, not just dropping the extra one, so nothing from an oversized list can be
// applied.
TEST(PrefixList, CountsEntriesAgainstTheLimit) {
    EXPECT_TRUE(ParsePrefixList("1.0.0.0/8,2.0.0.0/8,3.0.0.0/8", 3).ok());
    const PrefixListResult over = ParsePrefixList("1.0.0.0/8,2.0.0.0/8,3.0.0.0/8,4.0.0.0/8", 3);
    EXPECT_TRUE(over.tooMany);
    EXPECT_TRUE(over.prefixes.empty());
    EXPECT_NE(over.error.find("more than 3"), std::string::npos);
    // Repeats and bad entries count: the limit bounds the work a list may cause, not the routes.
    EXPECT_TRUE(ParsePrefixList("1.0.0.0/8,1.0.0.0/8,1.0.0.0/8,1.0.0.0/8", 3).tooMany);
    EXPECT_TRUE(ParsePrefixList("x,y,z,w", 3).tooMany);
}

// The frame is one netstring whose content is the field netstrings in order: operation, blackList,
// whiteList, entryName, ipSetMode; Netstring("AddRoute") is "8:AddRoute,". CheckFrame must report
// Complete with a length covering the whole buffer.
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

    // RemoveRoute carries one field after the operation; the cases in the next test show that none
    // or two are refused.
    const ParsedRequest remove = ParseRequest(Netstring(Netstring("RemoveRoute") + Netstring("1.2.3.4")));
    ASSERT_EQ(remove.code, kOk);
    EXPECT_EQ(remove.request.operation, Operation::RemoveRoute);
}

// A case that CheckFrame rejects must expect kBadRequest and give an error; every other case must
// frame completely and then be refused by ParseRequest with its listed code and an error. The
// lowercase "addroute" frames and splits fine but gets kUnsupported, so operation names are
// matched with case.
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

// Reads ldd's whole listing of the built helper through a pipe; Qt Core must appear, which shows
// the listing worked, while Gui and Widgets must not.
TEST(RoutedProgram, LinksNoGuiLibrary) {
    // A root daemon has no use for the window system's libraries (nor their attack surface).
    const std::string command = "ldd " + std::string(QUORVANE_BINARY_DIR) + "/quorvane-routed";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string libraries;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        libraries.append(buffer, n);
    // A zero status from pclose means ldd itself succeeded, so a missing binary fails here instead
    // of passing with an empty listing.
    ASSERT_EQ(pclose(pipe), 0);
    EXPECT_NE(libraries.find("libQt6Core"), std::string::npos) << libraries;
    EXPECT_EQ(libraries.find("libQt6Gui"), std::string::npos) << libraries;
    EXPECT_EQ(libraries.find("libQt6Widgets"), std::string::npos) << libraries;
}
