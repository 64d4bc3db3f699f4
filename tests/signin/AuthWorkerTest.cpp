// The authentication worker with its discovery, against the simulator: what goes on the wire
// (asserted from the simulator's journal), what is stored, what is logged, and every outcome.
#include "SigninTestSupport.h"

#include "core/DeviceSerial.h"
#include "platform/files/Profile.h"
#include "platform/time/WorkerThread.h"
#include "signin/AuthThread.h"
#include "signin/Discovery.h"
#include "signin/RequestBodies.h"
#include "signin/SigninMessages.h"

using namespace signintest;

namespace {

// The settings section that the worker and these tests read and write; the stored address is under
// AuthUrl and the token under AuthToken.
const QString kSettings = QStringLiteral("Settings");

// Runs the sign-in worker end to end. The simulator fixture supplies the request journal, injected
// replies and captured log, and this class adds a window that collects whatever the worker posts.
class AuthWorkerTest : public SimFixture {
protected:
    void SetUp() override {
        SimFixture::SetUp();
        // Chooses the profile root the worker stores under, so the GetProfileString checks below
        // read the same place it wrote.
        SetRegistryKey(QStringLiteral("Orvix Networks"));
        // The flag is global and outlives a test, so it is reset here. Each test then starts as an
        // automatic sign-in unless it sets the flag itself.
        g_bManualLogin = false;
    }

    // Builds the record the worker reads. Its window handle is m_window, so every outcome lands in
    // m_window.outcomes. Sharing ownership lets the worker's lambda keep the record alive after
    // the test drops its own copy.
    std::shared_ptr<LOGIN_INFO> Info(const QString& customerId, const QString& user,
                                     const QString& password) {
        auto info = std::make_shared<LOGIN_INFO>();
        info->strCustomerId = customerId;
        info->strUsername = user;
        info->strPassword = password;
        info->hWnd = m_window.GetSafeHwnd();
        return info;
    }

    // Starts one worker, waits for it, and returns the single outcome it posted.
    Outcome Run(const std::shared_ptr<LOGIN_INFO>& info) {
        auto worker = WorkerThread::Start([info] { AuthThreadProc(info); });
        EXPECT_TRUE(worker);
        // Waits for both the message and the thread's end, so that the checks that follow see
        // everything the worker did to the profile, journal and log, not only what came before its
        // message.
        EXPECT_TRUE(RunUntil([&] { return !m_window.outcomes.empty() && worker->IsFinished(); }));
        EXPECT_EQ(m_window.outcomes.size(), 1u) << "each worker ends with exactly one message";
        // A failed wait leaves the vector empty, and a default Outcome then makes the caller's
        // expectations fail instead of reading past the end.
        return m_window.outcomes.empty() ? Outcome{} : m_window.outcomes.back();
    }

    OutcomeWindow m_window;
};

TEST_F(AuthWorkerTest, SignInWithoutStoredAddressDiscoversThenPostsTheCredentials) {
    const Outcome o = Run(Info("10086", "alice", "Alice-2024"));
    EXPECT_EQ(o.message, WM_AUTH_RESULT);
    EXPECT_EQ(o.code, 0u);

    // Discovery must come first: the address the POST goes to is built from its reply.
    const auto journal = Journal();
    ASSERT_EQ(journal.size(), 2u);
    const QString serial = GetDeviceSerial();
    EXPECT_EQ(journal[0].method, "GET");
    EXPECT_EQ(journal[0].url,
              "http://discovery.quorvane.example/api/mobile/v1/orchinfo?customerId=10086&sn=" +
                  serial.toStdString() + "&model=windows");
    EXPECT_EQ(journal[1].method, "POST");
    EXPECT_EQ(journal[1].url, "http://orch.quorvane.example/api/mobile/v2/auth");
    // The customer ID goes as a bare number because "10086" is a plain number; see the
    // CustomerIdJson table below.
    EXPECT_EQ(journal[1].body,
              R"({"password":"Alice-2024","customerId":10086,"accountName":"alice", "support2FA":true})");
    EXPECT_EQ(Header(journal[1], "sn"), serial.toStdString());
    // Info sets no token, so the header must be absent rather than empty.
    EXPECT_EQ(Header(journal[1], "X-LW-AUTH-HEADER"), std::nullopt) << "no token stored yet";
    // Comparing only the first 16 characters (the length of "application/json") lets a charset
    // suffix through.
    EXPECT_EQ(Header(journal[1], "Content-Type").value_or("").substr(0, 16), "application/json");

    EXPECT_EQ(GetProfileString(kSettings, "AuthUrl", ""), "http://orch.quorvane.example/api/mobile/v2/auth");
    EXPECT_EQ(GetProfileString(kSettings, "AuthToken", ""), "tok-alice");

    const QStringList log = LogMessages();
    for (const char* line : {"Before auth", "Get authentication url", "Get authentication url successfully",
                             "Verifying username and password", "Get raw token"})
        EXPECT_TRUE(log.contains(QString::fromLatin1(line))) << line;
    // The whole log is joined so a secret is caught even inside a longer line.
    EXPECT_FALSE(log.join(u'\n').contains("Alice-2024")) << "the password never reaches the log";
    EXPECT_FALSE(log.join(u'\n').contains("tok-alice")) << "nor the token of the reply";
}

TEST_F(AuthWorkerTest, StoredAddressAndTokenGoStraightToAuthenticationWithTheTokenHeader) {
    auto info = Info("10086", "alice", "Alice-2024");
    info->strAuthUrl = "http://orch.quorvane.example/api/mobile/v2/auth";
    info->strAuthToken = "tok-old";
    EXPECT_EQ(Run(info).code, 0u);

    const auto journal = Journal();
    // With a stored address and g_bManualLogin false, the worker skips discovery.
    ASSERT_EQ(journal.size(), 1u) << "no discovery with a stored address at start-up";
    EXPECT_EQ(Header(journal[0], "X-LW-AUTH-HEADER"), "tok-old");
    EXPECT_EQ(GetProfileString(kSettings, "AuthToken", ""), "tok-alice") << "the new token replaces the old";
}

TEST_F(AuthWorkerTest, ManualLoginDiscoversEvenWithAStoredAddress) {
    // A manual sign-in asks discovery even though strAuthUrl is already set.
    g_bManualLogin = true;
    auto info = Info("10086", "alice", "Alice-2024");
    info->strAuthUrl = "http://stale.quorvane.example/api/mobile/v2/auth";
    EXPECT_EQ(Run(info).code, 0u);
    EXPECT_EQ(JournalOf("discovery").size(), 1u);
    // The discovered address is written back into the shared record, replacing the stale one.
    EXPECT_EQ(info->strAuthUrl, "http://orch.quorvane.example/api/mobile/v2/auth");
}

TEST_F(AuthWorkerTest, PrimaryDiscoveryFailingFallsBackToTheBackup) {
    // Only requests to the primary host fail, so the backup host answers normally.
    FailWith("discovery", {{"status", 503}, {"host", "discovery.quorvane.example"}});
    EXPECT_EQ(Run(Info("10086", "alice", "Alice-2024")).code, 0u);

    const auto discovery = JournalOf("discovery");
    ASSERT_EQ(discovery.size(), 2u);
    // rfind with position 0 returning 0 is a starts-with test.
    EXPECT_EQ(discovery[0].url.rfind("http://discovery.quorvane.example/", 0), 0u);
    EXPECT_EQ(discovery[1].url.rfind("http://discovery-backup.quorvane.example/api/mobile/v1/orchinfo?", 0),
              0u);
    const QStringList log = LogMessages();
    EXPECT_TRUE(log.contains("Failed to get authentication url. result 0 statuscode 503 text "));
    EXPECT_TRUE(log.contains("Try to get authentication url again"));
}

TEST_F(AuthWorkerTest, BothDiscoveryHostsFailingReportsTheCodeAndKeepsTheStoredAddress) {
    // The profile holds the same address, so the final check shows that a failed discovery never
    // overwrites it.
    WriteProfileString(kSettings, "AuthUrl", "http://kept.quorvane.example/api/mobile/v2/auth");
    g_bManualLogin = true;
    auto info = Info("10086", "alice", "Alice-2024");
    info->strAuthUrl = "http://kept.quorvane.example/api/mobile/v2/auth";

    // No host is given, so the primary and the backup both answer 404.
    FailWith("discovery", {{"status", 404}});
    Outcome o = Run(info);
    EXPECT_EQ(o.message, WM_DISCOVERY_FAILED);
    // The HTTP status becomes the outcome's code.
    EXPECT_EQ(o.code, 404u);
    EXPECT_TRUE(JournalOf("auth").empty()) << "no authentication after a failed discovery";
    EXPECT_TRUE(LogMessages().contains("Failed to get authentication url result 0 statuscode 404 text "));

    // Run expects exactly one outcome, so the first run's outcome is cleared.
    m_window.outcomes.clear();
    MakeNetworkUnreachable();
    o = Run(info);
    EXPECT_EQ(o.message, WM_DISCOVERY_FAILED);
    // With no network there is no status, and the code is the transport error instead.
    EXPECT_EQ(o.code, 12029u);
    EXPECT_EQ(GetProfileString(kSettings, "AuthUrl", ""), "http://kept.quorvane.example/api/mobile/v2/auth");
}

TEST_F(AuthWorkerTest, ValuesThatNeedEscapingStillGiveValidJsonAndAnEncodedQuery) {
    // The service parses the body as JSON: it finds the account only if the password survived.
    EXPECT_EQ(Run(Info("10086", "quinn", "a\"b\\c %1")).code, 0u);
    // The quote and backslash are escaped in the JSON, and "%1" arrives unchanged.
    EXPECT_EQ(JournalOf("auth").back().body,
              R"({"password":"a\"b\\c %1","customerId":10086,"accountName":"quinn", "support2FA":true})");
    // The log must not hold even the JSON-escaped form of the password.
    EXPECT_FALSE(LogMessages().join(u'\n').contains("a\\\"b")) << "the escaped password is masked too";

    m_window.outcomes.clear();
    // A customer ID with a space and an ampersand: it is percent-encoded in the discovery query
    // (%20, %26) and, not being a plain number, goes quoted in the body.
    EXPECT_EQ(Run(Info("acme 7&x", "carol", "Carol-2024")).code, 0u);
    const auto journal = JournalOf("discovery");
    EXPECT_NE(journal.back().url.find("?customerId=acme%207%26x&sn="), std::string::npos)
        << journal.back().url;
    EXPECT_NE(JournalOf("auth").back().body.find(R"("customerId":"acme 7&x")"), std::string::npos);
}

TEST(RequestBodies, CustomerIdGoesBareOnlyAsAPlainNumber) {
    struct Row {
        const char* id;
        const char* json;
    } rows[] = {
        {"10086", "10086"},
        {"0", "0"},
        {"007", "\"007\""},
        {"12a", "\"12a\""},
        {"-5", "\"-5\""},
        {"1e3", "\"1e3\""},
        {"", "\"\""},
        {"1234567890123456", "\"1234567890123456\""},
        {"123456789012345", "123456789012345"},
        {"4\"}", "\"4\\\"}\""},
    };
    // The rows fix the rule. Digits only, with no sign, exponent or leading zero ("007" is quoted,
    // "0" is bare), and at most 15 of them: the 15-digit row is bare, the 16-digit row quoted.
    // Anything else becomes a JSON string with quotes escaped.
    for (const Row& r : rows)
        EXPECT_EQ(CustomerIdJson(QString::fromUtf8(r.id)), QString::fromUtf8(r.json)) << r.id;
}

// One injected auth reply with the message, code and text the worker must turn it into.
struct ReplyCase {
    const char* name;
    nlohmann::ordered_json rule; // an injected reply of the auth endpoint
    UINT message;
    DWORD code;
    const char* text;
};

// Makes gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const ReplyCase& c, std::ostream* os) {
    *os << c.name;
}

class AuthOutcomeTest : public AuthWorkerTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(AuthOutcomeTest, ReplyBecomesTheOutcome) {
    const ReplyCase& c = GetParam();
    // The rule replaces the simulator's normal auth reply.
    FailWith("auth", c.rule);
    auto info = Info("10086", "alice", "Alice-2024");
    // A stored address keeps discovery out, so the auth endpoint is the only one asked.
    info->strAuthUrl = "http://orch.quorvane.example/api/mobile/v2/auth";
    const Outcome o = Run(info);
    EXPECT_EQ(o.message, c.message);
    EXPECT_EQ(o.code, c.code);
    EXPECT_EQ(o.text, QString::fromUtf8(c.text));
}

// Worked cases. A token beats a phone number. A phone number alone asks for SMS, with the number
// as text. A 200 with neither gives code 501. A 403 message passes through, and a 500 body's code
// is put before its message ("1007 Locked out"). A 201 fails with its own status even when a token
// is present.
INSTANTIATE_TEST_SUITE_P(
    Replies, AuthOutcomeTest,
    ::testing::Values(
        ReplyCase{
            "TokenWinsOverPhone",
            {{"status", 200}, {"body", {{"X-LW-AUTH-HEADER", "tok-both"}, {"phoneNumber", "13800000000"}}}},
            WM_AUTH_RESULT,
            0,
            ""},
        ReplyCase{"PhoneOnly",
                  {{"status", 200}, {"body", {{"phoneNumber", "13800000000"}}}},
                  WM_NEED_SMS,
                  0,
                  "13800000000"},
        ReplyCase{"Neither",
                  {{"status", 200}, {"body", nlohmann::ordered_json::object()}},
                  WM_AUTH_RESULT,
                  501,
                  ""},
        ReplyCase{"ForbiddenWithMessage",
                  {{"status", 403}, {"body", {{"message", "Locked out"}}}},
                  WM_AUTH_RESULT,
                  403,
                  "Locked out"},
        ReplyCase{"ForbiddenEmpty", {{"status", 403}, {"body", ""}}, WM_AUTH_RESULT, 403, ""},
        ReplyCase{"ServerErrorWithCode",
                  {{"status", 500}, {"body", {{"code", 1007}, {"message", "Locked out"}}}},
                  WM_AUTH_RESULT,
                  500,
                  "1007 Locked out"},
        ReplyCase{
            "Created", {{"status", 201}, {"body", {{"X-LW-AUTH-HEADER", "tok"}}}}, WM_AUTH_RESULT, 201, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AuthWorkerTest, PhoneNumberWithoutTokenStoresNothing) {
    FailWith("auth", {{"status", 200}, {"body", {{"phoneNumber", "13800000000"}}}});
    auto info = Info("10086", "bob", "Bob-2024");
    info->strAuthUrl = "http://orch.quorvane.example/api/mobile/v2/auth";
    EXPECT_EQ(Run(info).message, WM_NEED_SMS);
    // The default "none" tells an absent token apart from one stored empty.
    EXPECT_EQ(GetProfileString(kSettings, "AuthToken", "none"), "none");
    EXPECT_TRUE(LogMessages().contains("Get raw phoneNumber"));
}

// The window and the test's reference to the record are dropped while the worker is held inside
// its request; the test passes when the worker still ends without touching them.
TEST_F(AuthWorkerTest, OutcomeForAClosedWindowIsDroppedAndTheRecordOutlivesIt) {
    auto window = std::make_unique<OutcomeWindow>();
    auto info = Info("10086", "bob", "Bob-2024"); // bob's answer is sent synchronously
    info->hWnd = window->GetSafeHwnd();
    // The gate holds the auth request in the simulator until OpenGate.
    FailWith("auth", {{"status", 200}, {"body", {{"phoneNumber", "13800000000"}}}, {"gate", "auth"}});
    auto worker = WorkerThread::Start([info] { AuthThreadProc(info); });
    ASSERT_TRUE(RunUntil([&] { return HeldAtGate("auth"); }));
    window.reset();
    // From here the worker's lambda owns the only reference to the record.
    info.reset();
    OpenGate("auth");
    ASSERT_TRUE(RunUntil([&] { return worker->IsFinished(); }));
}

struct DomainCase {
    const char* reply;
    const char* url;
    bool stored; // false: the stored address stays as it was
};

TEST(ParseResultAndSaveUrl, BuildsTheAuthenticationAddressAndStoresItOnlyWithAHost) {
    SetRegistryKey(QStringLiteral("Orvix Networks"));
    const DomainCase cases[] = {
        {R"({"orchDomain":"orch.example.com"})", "http://orch.example.com/api/mobile/v2/auth", true},
        {R"({"orchDomain":"https://Orch.Example.COM"})", "https://orch.example.com/api/mobile/v2/auth", true},
        {R"({"orchDomain":"ORCH.EXAMPLE.COM/"})", "http://orch.example.com/api/mobile/v2/auth", true},
        // Addresses without a host are handed to the sign-in, which fails in the transport, but
        // never replace an address that worked.
        {R"({"orchDomain":"myhttphost.example"})", "myhttphost.example/api/mobile/v2/auth", false},
        {R"({"other":1})", "http:///api/mobile/v2/auth", false},
        {R"({"orchDomain":""})", "http:///api/mobile/v2/auth", false},
        {"", "", false},
    };
    for (const DomainCase& c : cases) {
        // Rewritten before each case, so "not stored" compares against a known value.
        WriteProfileString(kSettings, "AuthUrl", "http://stored.example/api/mobile/v2/auth");
        const QString url = ParseResultAndSaveUrl(c.reply);
        EXPECT_EQ(url, QString::fromUtf8(c.url)) << c.reply;
        EXPECT_EQ(GetProfileString(kSettings, "AuthUrl", ""),
                  c.stored ? QString::fromUtf8(c.url) : "http://stored.example/api/mobile/v2/auth")
            << c.reply;
    }
}

} // namespace
