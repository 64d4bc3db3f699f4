// Each endpoint's answers as the client's readers take them apart: every member the client
// reads must be found by the substring readers, success and error replies alike.

#include "SimTestSupport.h"

#include "core/Json.h"

using namespace simtest;

namespace {

// Host the default scenario gives as orchDomain; Get and Post send every request through the
// simulator's proxy, so this name needs no DNS entry.
const std::string kOrch = "http://orch.test.example";
const std::string kDiscovery = "http://discovery.quorvane.example/api/mobile/v1/orchinfo";

// Concatenates the JSON with no escaping: a quote in the password yields a body that is not JSON.
// The customer ID goes in unquoted, so callers pass "\"501\"" to send it as a string or "50a" to
// send something that is not a number.
std::string AuthBody(const std::string& password, const std::string& customerId, const std::string& user,
                     const std::string& code = {}) {
    std::string body = "{\"password\":\"" + password + "\",\"customerId\":" + customerId +
                       ",\"accountName\":\"" + user + "\", \"support2FA\":true";
    // Only a non-empty code adds the verification member, which is how the second-factor case and
    // the verification case differ.
    if (!code.empty())
        body += ", \"verification\":\"" + code + "\"";
    return body + "}";
}

// One connect request body shared by every connect test; only the auth header varies between
// attempts.
const std::string kConnectBody =
    R"({"deviceModel":"windows","sn":"SN-1","needIpsecKey":true,"supportHttps":true,"connectMode":2})";

// The i18nKey as the password change reads it: after the name, its quote, colon and quote, up to
// the next quote.
QString PasswordKey(const QString& reply) {
    // With no key in the reply, the result is empty, so every expected key comparison fails.
    const auto at = reply.indexOf("i18nKey");
    if (at < 0)
        return {};
    // 7 is the length of "i18nKey" and 3 skips the quote, colon and quote after it. For
    // {"i18nKey":"abc"}, at is 2 and from is 12, the next quote is at 15, so mid(12, 3) gives
    // "abc". With no closing quote the length is negative, and mid returns the rest of the reply.
    const auto from = at + 7 + 3;
    return reply.mid(from, reply.indexOf('"', from) - from);
}

} // namespace

// Each test starts with kScenario loaded on a fresh simulator, so state changed by one test, such
// as a new password, does not reach another.
class SimEndpoints : public SimFixture {};

// Customer 501 exists in kScenario and the orchDomain comes from it. Customer 9 exists nowhere,
// and a request with no sn is malformed.
TEST_F(SimEndpoints, DiscoveryNamesTheOrchestratorForKnownCustomersOnly) {
    auto ok = Get(kDiscovery + "?customerId=501&sn=SN-1&model=windows");
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(JsonGetString(ok.Text(), "orchDomain", "none"), "orch.test.example");

    // The client shows "Wrong customer ID!" for 404, and the backup host answers the same.
    auto unknown =
        Get("http://discovery-backup.quorvane.example/api/mobile/v1/orchinfo?customerId=9&sn=SN-1");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(Get(kDiscovery + "?customerId=501").status, 400);
}

TEST_F(SimEndpoints, AuthenticationAnswersAsTheSignInFlowsReadThem) {
    struct Case {
        const char* what;
        std::string body;
        int status;
        QString token, phone;
        int code;
    };
    // The first account has only a token. The second has a phone number and code, so without a
    // code it gets the phone and no token, and with the right code its token. The scenario stores
    // the second account's customer ID as a string, while the first case sends a number. Wrong
    // password and unknown user both give 1001, so the reply does not show which one failed.
    // Malformed bodies repeat the 400 status as the code.
    const Case cases[] = {
        {"plain account", AuthBody("pw-ann-1", "501", "ann"), 200, "tok-ann", "", 0},
        {"customer ID sent as a text", AuthBody("pw-ann-1", "\"501\"", "ann"), 200, "tok-ann", "", 0},
        {"second factor", AuthBody("pw-ben-1", "501", "ben"), 200, "", "13800000001", 0},
        {"verification", AuthBody("pw-ben-1", "501", "ben", "424242"), 200, "tok-ben", "", 0},
        {"wrong code", AuthBody("pw-ben-1", "501", "ben", "000000"), 403, "", "", 1003},
        {"wrong password", AuthBody("nope", "501", "ann"), 403, "", "", 1001},
        {"unknown user", AuthBody("pw-ann-1", "501", "zed"), 403, "", "", 1001},
        // An unescaped quote in the password makes the body invalid JSON.
        {"body not JSON", AuthBody("pw\"x", "501", "ann"), 400, "", "", 400},
        {"customer ID with letters", AuthBody("pw-ann-1", "50a", "ann"), 400, "", "", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The sn header goes with every case, as it does for the client's sign-in.
        auto r = Post(kOrch + "/api/mobile/v2/auth", c.body, {"Content-Type:application/json", "sn:SN-1"});
        EXPECT_EQ(r.status, c.status);
        const QString reply = r.Text();
        // The empty default lets an absent member match the empty expectation, so one check covers
        // both the presence and the absence of a token or phone.
        EXPECT_EQ(JsonGetString(reply, "X-LW-AUTH-HEADER", ""), c.token);
        EXPECT_EQ(JsonGetString(reply, "phoneNumber", ""), c.phone);
        EXPECT_EQ(JsonGetInt(reply, "code", 0), c.code);
        if (c.status != 200) { // the error reading needs the word "message" and a readable text
            EXPECT_FALSE(JsonGetString(reply, "message", "").isEmpty()) << r.body;
        }
    }
}

TEST_F(SimEndpoints, CodeRequestChecksAccountAndPhone) {
    const std::string url = kOrch + "/api/mobile/v2/verification/send";
    auto ok = Post(url, R"({"phoneNumber":"13800000001","customerId":501,"accountName":"ben"})");
    EXPECT_EQ(ok.status, 200);
    // An account with no phone number has no second factor, so asking for a code is refused with
    // 1004.
    auto noFactor = Post(url, R"({"phoneNumber":"13800000001","customerId":501,"accountName":"ann"})");
    EXPECT_EQ(noFactor.status, 400);
    EXPECT_EQ(JsonGetInt(noFactor.Text(), "code", 0), 1004);
    // The account is right but the phone does not match the stored one, giving 1005. Only the code
    // is checked here, not the status.
    auto otherPhone = Post(url, R"({"phoneNumber":"1","customerId":501,"accountName":"ben"})");
    EXPECT_EQ(JsonGetInt(otherPhone.Text(), "code", 0), 1005);
    // The client shows the code with the service's words.
    for (const auto* reply : {&noFactor, &otherPhone})
        EXPECT_FALSE(JsonGetString(reply->Text(), "message", "").isEmpty()) << reply->body;
}

TEST_F(SimEndpoints, ConnectReadinessAndRoutesFollowTheAddressesHandedOut) {
    // No auth header and an unknown token both give 401; only the unknown token's reply is checked
    // for a message.
    EXPECT_EQ(Post(kOrch + "/api/mobile/v2/connect", kConnectBody).status, 401);
    auto bad = Post(kOrch + "/api/mobile/v2/connect", kConnectBody, {"X-LW-AUTH-HEADER:tok-other"});
    EXPECT_EQ(bad.status, 401);
    EXPECT_FALSE(JsonGetString(bad.Text(), "message", "").isEmpty());

    auto r = Post(kOrch + "/api/mobile/v2/connect", kConnectBody, {"X-LW-AUTH-HEADER:tok-ann"});
    ASSERT_EQ(r.status, 200);
    const QString reply = r.Text();
    EXPECT_EQ(JsonGetString(reply, "vgwIp", ""), "198.51.100.7");
    // Each default given to the reader differs from the expected value, so a missing member fails
    // instead of matching by chance.
    EXPECT_EQ(JsonGetInt(reply, "checkRepeatTimes", 8), 5);
    EXPECT_EQ(JsonGetInt(reply, "specialCaseCode", 0), 1);
    EXPECT_EQ(JsonGetString(reply, "publicIp", ""), "203.0.113.5");
    EXPECT_EQ(JsonGetString(reply, "ipsecName", "test"), "tn");
    EXPECT_EQ(JsonGetString(reply, "ipsecPassword", "wuzo"), "tp");
    EXPECT_EQ(JsonGetString(reply, "psk", "brimvoster"), "k1");
    const QString check = JsonGetString(reply, "checkStatusUrl", "");
    const QString routes = JsonGetString(reply, "mobileTrafficDownloadUrl", "");
    // Both URLs must point at the scenario's host, so later polls and downloads also pass through
    // the proxy to the simulator.
    ASSERT_TRUE(check.startsWith("http://orch.test.example/")) << check.toStdString();
    ASSERT_TRUE(routes.startsWith("http://orch.test.example/")) << routes.toStdString();

    // False twice, then true: the client looks for "true" anywhere in the body.
    std::vector<bool> ready;
    // The scenario sets notReadyPolls to 2, so polls one and two read false and every later poll
    // reads true.
    for (int i = 0; i < 4; ++i)
        ready.push_back(Get(check.toStdString()).body.find("true") != std::string::npos);
    EXPECT_EQ(ready, (std::vector<bool>{false, false, true, true}));
    // A new attempt starts the count again.
    auto again = Post(kOrch + "/api/mobile/v2/connect", kConnectBody, {"X-LW-AUTH-HEADER:tok-ann"});
    // This poll is the first of the new attempt and reads false, so the count from the earlier
    // attempt did not carry over.
    const std::string againCheck = JsonGetString(again.Text(), "checkStatusUrl", "").toStdString();
    EXPECT_EQ(Get(againCheck).body.find("true"), std::string::npos);
    // Session numbers the simulator never handed out share one count and never disturb a real one.
    std::string madeUp = againCheck.substr(0, againCheck.find('?')) + "?session=";
    for (int i = 0; i < 3; ++i)
        Get(madeUp + std::to_string(900000 + i));
    // This is the second poll of the new attempt, so it is still not ready; the three polls with
    // invented session numbers did not add to its count.
    EXPECT_EQ(Get(againCheck).body.find("true"), std::string::npos) << "the second poll of this attempt";

    const QString info = Get(routes.toStdString()).Text();
    EXPECT_EQ(JsonGetInt(info, "ipSetMode", 99), 0);
    // JsonGetList joins the array's strings with commas in the scenario's order.
    EXPECT_EQ(JsonGetList(info, "whiteIpSet", ""), "10.0.0.0/8,192.168.1.0/24");
    EXPECT_EQ(JsonGetList(info, "blackIpSet", ""), "172.16.0.0/12");
}

TEST_F(SimEndpoints, ConnectLeavesOutWhatTheScenarioLeavesOut) {
    // Only one account, a null routes URL, an extra member, ${listen} in place of the gateway
    // address, and notReadyPolls -1, which never becomes ready.
    UseScenario(R"({"orchDomain":"orch.test.example",
                    "accounts":[{"customerId":1,"userName":"u","password":"p","token":"t"}],
                    "connect":{"vgwIp":"${listen}","mobileTrafficDownloadUrl":null,"extra":"x"},
                    "readiness":{"notReadyPolls":-1}})");
    auto r = Post(kOrch + "/api/mobile/v2/connect", kConnectBody, {"X-LW-AUTH-HEADER:t"});
    const QString reply = r.Text();
    // Absent members give the client its own defaults.
    EXPECT_EQ(JsonGetString(reply, "psk", "brimvoster"), "brimvoster");
    EXPECT_EQ(JsonGetInt(reply, "checkRepeatTimes", 8), 8);
    // A member set to null in the scenario is left out of the reply, so the reader falls back to
    // its default.
    EXPECT_EQ(JsonGetString(reply, "mobileTrafficDownloadUrl", "none"), "none");
    // ${listen} is replaced with the simulator's own address.
    EXPECT_EQ(JsonGetString(reply, "vgwIp", ""), QString::fromStdString(m_sim->Address()));
    // Members the simulator does not know are passed through unchanged.
    EXPECT_EQ(JsonGetString(reply, "extra", ""), "x");
    const auto check = JsonGetString(reply, "checkStatusUrl", "").toStdString();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Get(check).body, R"({"status":false})"); // never ready
}

TEST_F(SimEndpoints, PasswordChangeChecksAndRemembersTheNewPassword) {
    const std::string url = kOrch + "/api/mobile/v1/setpassword";
    const std::vector<std::string> form = {"Content-Type:application/x-www-form-urlencoded"};

    // The old password is wrong, so the request is refused before the new one is checked.
    auto wrongOld = Post(url, "customerId=501&userName=ann&oldPassword=bad&newPassword=abcdef", form);
    EXPECT_EQ(wrongOld.status, 400);
    EXPECT_EQ(PasswordKey(wrongOld.Text()), "error.password.old.wrong");
    // %2D decodes to "-", so the old password matches; the new password has five characters and is
    // rejected for that.
    auto tooShort = Post(url, "customerId=501&userName=ann&oldPassword=pw%2Dann%2D1&newPassword=abcde", form);
    EXPECT_EQ(PasswordKey(tooShort.Text()), "error.password.new.invalid");
    // With only a customer ID and no other fields, the request itself is invalid.
    EXPECT_EQ(PasswordKey(Post(url, "customerId=501", form).Text()), "error.request.invalid");

    // The client encodes "-" and "." too; the new password arrives decoded.
    auto ok = Post(
        url, "customerId=501&userName=ann&oldPassword=pw%2Dann%2D1&newPassword=new%2Epass%40%C3%A9", form);
    EXPECT_EQ(ok.status, 200);
    // The change is kept for the rest of this test: the old password now fails and the decoded new
    // one signs in.
    EXPECT_EQ(Post(kOrch + "/api/mobile/v2/auth", AuthBody("pw-ann-1", "501", "ann")).status, 403);
    EXPECT_EQ(Post(kOrch + "/api/mobile/v2/auth", AuthBody("new.pass@\xC3\xA9", "501", "ann")).status, 200);
}

TEST_F(SimEndpoints, PasswordChangeOutcomeCanBeFixedByTheScenario) {
    // With a fixed outcome, the reply ignores the form: this scenario has no accounts at all, yet
    // the configured status and key come back.
    UseScenario(R"({"orchDomain":"orch.test.example",
                    "passwordChange":{"status":400,"i18nKey":"error.password.reused"}})");
    auto r =
        Post(kOrch + "/api/mobile/v1/setpassword", "customerId=1&userName=u&oldPassword=a&newPassword=b");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(PasswordKey(r.Text()), "error.password.reused");
}

TEST_F(SimEndpoints, UpdateCheckAndInstallerDownload) {
    // The request names version 3.0.64, and the scenario offers 3.0.65.
    auto r = Get(kOrch + "/s/mobile/v1/upgrade?customerId=501&type=Quorvane&model=windows&version=3.0.64");
    ASSERT_EQ(r.status, 200);
    const QString reply = r.Text();
    // The release note mentions "url" and "version"; the answer puts it last so that the
    // readers still find the members themselves.
    EXPECT_EQ(JsonGetString(reply, "version", ""), "3.0.65");
    EXPECT_EQ(JsonGetString(reply, "minVersion", ""), "3.0.60");
    // The default 600 differs from the scenario's 45, so a missing member would fail this check.
    EXPECT_EQ(JsonGetInt(reply, "checkingPeriod", 600), 45);
    EXPECT_TRUE(JsonGetBool(reply, "ignore"));
    // The scenario's note has a plain newline, and after UnescapeText it reads as CR LF.
    EXPECT_EQ(UnescapeText(JsonGetString(reply, "releaseNote", "")),
              "The url check knows the version now\r\nLine two");
    const QString url = JsonGetString(reply, "url", "");
    // The download URL is built from the scenario's orchDomain and its installer name.
    EXPECT_EQ(url, "http://orch.test.example/download/setup-test.bin");

    auto file = Get(url.toStdString());
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.body, "INSTALLER-BYTES");
    // Only the installer name from the scenario is served; any other file gives 404.
    EXPECT_EQ(Get(kOrch + "/download/other.bin").status, 404);
}

TEST_F(SimEndpoints, UnknownPathsAndWrongMethodsGetJsonErrors) {
    // An unknown path gives 404 and a known path with the wrong method gives 405. In both cases
    // the JSON code repeats the status, so the client's error reader still finds a code.
    auto missing = Post(kOrch + "/api/user/auth", AuthBody("pw-ann-1", "501", "ann"));
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(JsonGetInt(missing.Text(), "code", 0), 404);
    auto wrong = Get(kOrch + "/api/mobile/v2/auth");
    EXPECT_EQ(wrong.status, 405);
    EXPECT_EQ(JsonGetInt(wrong.Text(), "code", 0), 405);
}
