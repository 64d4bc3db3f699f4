/*
 * Tests MaskSecrets, which replaces the value of each secret member with six asterisks and leaves
 * every other character as it was. Secret members can appear as JSON members, JSON escaped inside
 * a string, form fields or a header line. Each case pairs an input with its expected output, and
 * its label is streamed so a failure names the case.
 */
#include "core/SecretMask.h"

#include "support/TestEnv.h"

#include <gtest/gtest.h>

namespace {

TEST(MaskSecrets, HidesEverySecretMember) {
    // The label, the input and the exact masked text expected for it.
    const struct {
        const char* what;
        QString in;
        QString out;
    } cases[] = {
        {"json body", R"({"username":"bob","password":"s3cr\"t,}","customerId":"7"})",
         R"({"username":"bob","password":"******","customerId":"7"})"},
        {"all names",
         R"({"oldPassword":"a","newPassword":"b","psk":"c","ipsecPassword":"d","verification":"e"})",
         R"({"oldPassword":"******","newPassword":"******","psk":"******","ipsecPassword":"******","verification":"******"})"},
        {"quotes a text left unescaped", R"({"password":"a"b,c", "x":1,"psk":"k",d"})",
         R"({"password":"******", "x":1,"psk":"******"})"},
        {"blanks and a number", R"({"verification" : 123456, "x":1})", R"({"verification" : ******, "x":1})"},
        {"json inside a json string", R"(body "{\"password\":\"p\\\"w\",\"u\":1}")",
         R"(body "{\"password\":\"******\",\"u\":1}")"},
        {"form fields", "oldPassword=a%20b&newPassword=c&user=d",
         "oldPassword=******&newPassword=******&user=d"},
        {"form field in a log line", "sent password=x to server", "sent password=****** to server"},
        {"cut-off value hides the rest", R"({"psk":"abc)", R"({"psk":"******)"},
        {"other names untouched", R"({"passwordHint":"h","mypassword=1","user":"password"})",
         R"({"passwordHint":"h","mypassword=1","user":"password"})"},
        {"token member", R"({"X-LW-AUTH-HEADER":"tok-1","phoneNumber":"1"})",
         R"({"X-LW-AUTH-HEADER":"******","phoneNumber":"1"})"},
        {"token header line", "X-LW-AUTH-HEADER:tok-1\nsn:A", "X-LW-AUTH-HEADER:******\nsn:A"},
        {"no secret", "Connect successfully", "Connect successfully"},
    };
    // The whole value is replaced even when it holds escaped or unescaped quotes, commas or
    // percent escapes; a value with no closing quote is masked to the end of the text.
    for (const auto& c : cases)
        EXPECT_EQ(MaskSecrets(c.in), c.out) << c.what;
}

// Names must match exactly: passwordHint, mypassword and the word password used as a value stay
// untouched in the case table above.
TEST(MaskSecrets, MasksEveryOccurrenceAndIsIdempotent) {
    const QString text = R"([{"password":"a"},{"password":"b"}])";
    const QString masked = MaskSecrets(text);
    EXPECT_EQ(masked, R"([{"password":"******"},{"password":"******"}])");
    // Masking already masked text changes nothing, so a record that passes through masking twice
    // looks the same.
    EXPECT_EQ(MaskSecrets(masked), masked);
}

} // namespace
