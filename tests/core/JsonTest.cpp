/*
 * Tests the text helpers that read single values out of a server reply by searching for "name": in
 * the string rather than parsing JSON. It also covers unescaping message text, comparing dotted
 * versions, and percent-encoding URL text. The tables record exact behaviour on malformed,
 * truncated and tricky replies, including results that a real JSON parser would not give.
 */
#include "core/Json.h"

#include "support/TestEnv.h"

#include <gtest/gtest.h>

namespace {

struct StringCase {
    const char* what;
    QString reply;
    QString name;
    QString expected;
};

// A value runs from the quote after "name": to a quote followed by a comma or a brace, and escapes
// are left as sent. The last case shows that a closing quote followed by a comma is preferred even
// after a quote-brace. That is why the value there spans x"},{"b":"y.
TEST(JsonGetString, PicksTheValueOrTheDefault) {
    const QString dflt = QStringLiteral("<default>");
    const StringCase cases[] = {
        {"member before a comma", R"({"a":"x","b":"y"})", "a", "x"},
        {"last member, ends at the brace", R"({"a":"x","b":"y"})", "b", "y"},
        {"absent member", R"({"a":"x","b":"y"})", "c", dflt},
        {"empty value is not the default", R"({"a":"","b":"y"})", "a", ""},
        {"escapes are not decoded", R"({"note":"one\ntwo"})", "note", R"(one\ntwo)"},
        {"escaped quote before a comma does not end the value", R"({"a":"say \",hi\"","b":"y"})", "a",
         R"(say \",hi\")"},
        {"escaped backslash before the quote ends the value", R"({"a":"c:\\","b":"y"})", "a", R"(c:\\)"},
        {"name inside an earlier value is skipped", R"({"note":"new version out","version":"3.1"})",
         "version", "3.1"},
        {"name inside a longer name is skipped", R"({"oldversion":"1","version":"2"})", "version", "2"},
        {"name as a value followed by a colon-less quote", R"({"k":"version","version":"9"})", "version",
         "9"},
        {"no terminator", R"({"a":"x)", "a", dflt},
        {"reply cut right after the key", R"({"a":)", "a", dflt},
        {"empty reply", "", "a", dflt},
        {"empty name", R"({"":"x"})", "", dflt},
        {"comma form wins over an earlier brace form", R"({"a":"x"},{"b":"y",})", "a", R"(x"},{"b":"y)"},
    };
    for (const StringCase& c : cases)
        EXPECT_EQ(JsonGetString(c.reply, c.name, dflt), c.expected) << c.what;
}

// The number after the colon is read the way a C conversion reads it: a leading blank is skipped,
// reading stops at the first non-digit, and a quote or null gives 0. Out-of-range values clamp to
// the int32 limits. A missing name or a missing terminator returns the default.
TEST(JsonGetInt, ConvertsLikeTheRunTime) {
    const struct {
        const char* what;
        QString reply;
        std::int32_t expected;
    } cases[] = {
        {"last member", R"({"code":0,"n":1007})", 1007},
        {"blank after the colon", R"({"n": 42,"x":1})", 42},
        {"negative", R"({"n":-7})", -7},
        {"number in quotes gives 0", R"({"n":"5"})", 0},
        {"null gives 0", R"({"n":null})", 0},
        {"digits then garbage", R"({"n":12ab})", 12},
        {"too large saturates", R"({"n":99999999999})", 2147483647},
        {"too small saturates", R"({"n":-99999999999})", -2147483647 - 1},
        {"absent", R"({"m":1})", -1},
        {"no terminator", R"({"n":5)", -1},
        {"name only inside a value", R"({"s":"n","m":3})", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JsonGetInt(c.reply, QStringLiteral("n"), -1), c.expected) << c.what;
}

// The result is true only when the letters true, in any case, directly follow the colon and are
// closed by a terminator. A blank, quotes or a missing end give false.
TEST(JsonGetBool, OnlyTheWordTrue) {
    const struct {
        QString reply;
        bool expected;
    } cases[] = {
        {R"({"f":true})", true},   {R"({"f":True,"x":1})", true}, {R"({"f":TRUE})", true},
        {R"({"f":false})", false}, {R"({"f":1})", false},         {R"({"f":"true"})", false},
        {R"({"f": true})", false}, {R"({"g":true})", false},      {R"({"f":true)", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JsonGetBool(c.reply, QStringLiteral("f")), c.expected) << c.reply.toStdString();
}

// The text between the brackets is returned with the quotes removed and the separators exactly as
// sent.
TEST(JsonGetList, JoinsTheItemsWithTheSeparatorsSent) {
    const QString dflt = QStringLiteral("<default>");
    EXPECT_EQ(JsonGetList(R"({"bl":["10.0.0.0/8", "192.168.1.0/24"],"x":1})", "bl", dflt),
              "10.0.0.0/8, 192.168.1.0/24");
    EXPECT_EQ(JsonGetList(R"({"bl":["10.0.0.0/8"]})", "bl", dflt), "10.0.0.0/8");
    EXPECT_EQ(JsonGetList(R"({"bl":["10.0.0.0/8")", "bl", dflt), dflt);
    EXPECT_EQ(JsonGetList(R"({"x":1})", "bl", dflt), dflt);
    // An empty array holds nothing; it must not borrow the next array of the reply.
    EXPECT_EQ(JsonGetList(R"({"bl":[],"wl":["1.2.3.4/32"]})", "bl", dflt), "");
}

// A backslash followed by n becomes a line break (CR LF). Any other backslash is dropped and the
// character after it is kept.
TEST(UnescapeText, BreaksLinesAndDropsBackslashes) {
    EXPECT_EQ(UnescapeText(R"(\nFirst)"), "\r\nFirst");
    EXPECT_EQ(UnescapeText(R"(a\nb\"c\"\td\u00e9)"), "a\r\nb\"c\"tdu00e9");
    EXPECT_EQ(UnescapeText("plain n text"), "plain n text");
    EXPECT_EQ(UnescapeText(""), "");
}

// Versions are split on dots, and empty parts are ignored. Each part compares as a number, so 02
// equals 2 and 10 is above 9, and a missing part counts as 0. A version with no parts at all, such
// as "" or "...", is below "0".
TEST(CompareVersion, OrdersDottedVersions) {
    const struct {
        QString a, b;
        int expected;
    } cases[] = {
        {"3.0.64", "3.0.64", 0},
        {"3.0.64", "3.0.65", -1},
        {"3.0.65", "3.0.64", 1},
        {"3.0.64", "3.0.64.0", 0},
        {"3.0.64", "", 1},
        {"", "3.0.65", -1},
        {"3..1", "3.1", 0},
        {"1.02", "1.2", 0},
        {".3.1.", "3.1", 0},
        {"3.10", "3.9", 1},
        {"", "", 0},
        {"...", "", 0},
        // Different lengths compare part by part, a missing part read as 0: a shorter newer
        // version is offered, and a longer older one is not.
        {"3.0.64", "3.1", -1},
        {"3.1", "3.0.64", 1},
        {"3.0.64", "3.0.63.9", 1},
        {"3.0.64", "3.0.64.1", -1},
        {"3", "3.0.0", 0},
        {"0", "", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompareVersion(c.a, c.b), c.expected) << c.a.toStdString() << " vs " << c.b.toStdString();
}

// Each listed ASCII punctuation character becomes % plus two uppercase hex digits. Letters,
// digits, ! and $ and non-ASCII characters pass unchanged.
TEST(UrlEncode, EscapesExactlyTheTable) {
    EXPECT_EQ(UrlEncode("a+b c.d"), "a%2Bb%20c%2Ed");
    EXPECT_EQ(
        UrlEncode(" \"#%&'()*+,-./:;<=>?@[\\]^_`{|}~"),
        "%20%22%23%25%26%27%28%29%2A%2B%2C%2D%2E%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E%5F%60%7B%7C%7D%7E");
    EXPECT_EQ(UrlEncode(QString::fromUtf8("Az09!$\u00e9\u4e2d")), QString::fromUtf8("Az09!$\u00e9\u4e2d"));
}

} // namespace
