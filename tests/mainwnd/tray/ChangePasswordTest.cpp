// The password change: the Save button's check table, and the worker against the simulator
// (what goes on the wire, read back from the simulator's journal; every outcome; the log).
#include "mainwnd/ChangePassword.h"

#include "core/Log.h"
#include "platform/files/Profile.h"
#include "platform/time/WorkerThread.h"
#include "platform/ui/Messages.h"
#include "platform/ui/WindowWidget.h"
#include "res/Resources.h"
#include "services/sim/ServiceSimulator.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QFile>

#include <optional>
#include <strings.h>

namespace {

// The profile section that SignedIn fills with the values the worker reads; the success test reads
// AuthToken back from it to show nothing else was written.
const QString kSettings = QStringLiteral("Settings");

// Each row is old, new and confirm as typed, then the text CheckPasswordChange returns; an empty
// expected text means the change passes every check.
TEST(PasswordChecks, FirstFailingCheckGivesItsTextInOrder) {
    struct Row {
        const char* oldPw;
        const char* newPw;
        const char* confirm;
        const char* expected;
    };
    // The rows fix the order: old, new and confirm must be present, then the new password's
    // length, then the match. Six and sixteen characters pass, while five and seventeen give
    // "Invalid new password".
    const Row rows[] = {
        {"", "", "", "Old password is a required field"},
        {"old", "", "", "New password is a required field"},
        {"old", "abcdef", "", "Confirm password is a required field"},
        // Length comes before the comparison: 5 characters fail on length even when they differ.
        {"old", "abcde", "zzzzz", "Invalid new password"},
        {"old", "abcdef", "abcdef", ""},
        {"old", "abcdefghijklmnop", "abcdefghijklmnop", ""},
        {"old", "abcdefghijklmnopq", "abcdefghijklmnopq", "Invalid new password"},
        {"old", "abcdef", "abcdeF", "The passwords entered don't match"},
        // The checks see blanks as typed: 4 letters with blanks count 6, and a blank differs.
        {"old", " abcd ", " abcd ", ""},
        {"old", "abcdef ", "abcdef", "The passwords entered don't match"},
        {" ", "abcdef", "abcdef", ""},
    };
    // A failure prints the row's three fields, so the row that broke can be found.
    for (const Row& r : rows)
        EXPECT_EQ(CheckPasswordChange(QString::fromUtf8(r.oldPw), QString::fromUtf8(r.newPw),
                                      QString::fromUtf8(r.confirm)),
                  QString::fromUtf8(r.expected))
            << r.oldPw << " / " << r.newPw << " / " << r.confirm;
}

// ReadI18nKey takes the text after the first "i18nKey": up to the next quote, without parsing the
// JSON.
TEST(PasswordChecks, I18nKeyIsTheTextAfterTheKeyUpToTheNextQuote) {
    EXPECT_EQ(ReadI18nKey(R"({"code":1006,"i18nKey":"error.password.old.wrong"})"),
              "error.password.old.wrong");
    // Only the first occurrence counts, so a duplicated key gives the first value.
    EXPECT_EQ(ReadI18nKey(R"({"i18nKey":"first","i18nKey":"second"})"), "first");
    // With no closing quote the value runs to the end of the reply; a key with nothing after it
    // gives an empty string.
    EXPECT_EQ(ReadI18nKey(R"({"i18nKey":"cut off)"), "cut off");
    EXPECT_EQ(ReadI18nKey(R"({"i18nKey")"), "");
    EXPECT_EQ(ReadI18nKey(R"({"message":"no key"})"), "");
}

// Run returns this default when no message arrived; the code 99 and the absent text mark a Result
// that no message filled in.
struct Result {
    WPARAM code = 99;
    std::optional<QString> text;
};

// Stands in for the main window: records WM_PASSWORD_RESULT with its text, copied in the handler.
class ResultWindow : public WindowWidget<QWidget> {
public:
    // The handle is created at once so the fixture can register this widget as the main window
    // before any worker posts to it.
    ResultWindow() { CreateHandle(); }
    std::vector<Result> results;

protected:
    // The table chains to Window's table, so every message other than WM_PASSWORD_RESULT falls
    // through to the base handling.
    const MessageTable* GetMessageTable() const override {
        static const MessageTable table(Window::GetMessageTable(),
                                        {OnMessage(WM_PASSWORD_RESULT, &ResultWindow::OnResult)});
        return &table;
    }

private:
    // The text is copied here because the QString behind lparam is not kept after the handler. A
    // zero lparam leaves text empty, which is how the tests tell a failure without a key.
    LRESULT OnResult(WPARAM w, LPARAM l) {
        Result r;
        r.code = w;
        if (l)
            r.text = *reinterpret_cast<const QString*>(l);
        results.push_back(r);
        return 0;
    }
};

class ChangePasswordWorker : public ::testing::Test {
protected:
    // The simulator listens on a free port (0), and http_proxy sends every request, including
    // those to orch.quorvane.example, through it. no_proxy is unset so no host bypasses the
    // simulator. The worker's result message reaches m_window because it is set as the main
    // window.
    void SetUp() override {
        InstallResources();
        InitLog();
        SetRegistryKey(QStringLiteral("Orvix Networks"));
        m_sim = std::make_unique<ServiceSimulator>(nullptr);
        UseScenario(Scenario());
        std::string error;
        ASSERT_TRUE(m_sim->Start("127.0.0.1", 0, &error)) << error;
        setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(m_sim->Port())).c_str(), 1);
        unsetenv("no_proxy");
        SetMainWindow(&m_window);
        SignedIn("10086", "alice");
    }
    // Steps run in reverse of SetUp, so no later test inherits the main window or the proxy.
    void TearDown() override {
        SetMainWindow(nullptr);
        unsetenv("http_proxy");
        m_sim->Stop();
    }

    // The second account's customer, user and password contain space, &, =, % and @, which the
    // encoding test needs escaped.
    static nlohmann::ordered_json Scenario() {
        return nlohmann::ordered_json::parse(R"({
          "orchDomain": "orch.quorvane.example",
          "accounts": [
            {"customerId": "10086", "userName": "alice", "password": "Alice-2024", "token": "tok-alice"},
            {"customerId": "acme 7&x", "userName": "carol@example.com", "password": "C&rol=1 %2", "token": "t"}
          ]
        })");
    }
    // ASSERT_TRUE only leaves this helper, so a bad scenario also fails any test that calls it.
    void UseScenario(const nlohmann::ordered_json& s) {
        std::string error;
        auto parsed = Scenario::Parse(s.dump(), "test scenario", ".", &error);
        ASSERT_TRUE(parsed) << error;
        m_sim->ReplaceScenario(parsed);
    }
    // The worker builds the setpassword address from AuthUrl; the default has the /api/ path the
    // success test needs.
    static void
    SignedIn(const QString& customerId, const QString& user,
             const QString& authUrl = QStringLiteral("http://orch.quorvane.example/api/mobile/v2/auth")) {
        WriteProfileString(kSettings, QStringLiteral("CustomerId"), customerId);
        WriteProfileString(kSettings, QStringLiteral("Username"), user);
        WriteProfileString(kSettings, QStringLiteral("AuthUrl"), authUrl);
        WriteProfileString(kSettings, QStringLiteral("AuthToken"), QStringLiteral("tok-alice"));
    }

    // The record is shared with the worker, so it stays alive until the worker finishes. RunUntil
    // waits for the worker, then the fixture checks that exactly one result was posted.
    Result Run(const QString& oldPassword, const QString& newPassword) {
        auto record = std::make_shared<PASSWORD_CHANGE>(PASSWORD_CHANGE{oldPassword, newPassword});
        auto worker = WorkerThread::Start([record] { ChangePasswordThreadProc(record); });
        EXPECT_TRUE(worker);
        EXPECT_TRUE(RunUntil([&] { return worker->IsFinished(); }));
        EXPECT_EQ(m_window.results.size(), 1u) << "the worker ends with exactly one result";
        return m_window.results.empty() ? Result{} : m_window.results.back();
    }

    // Only setPassword entries are kept, so other traffic in the journal does not change the
    // counts.
    std::vector<JournalEntry> Requests() {
        std::vector<JournalEntry> out;
        for (auto& e : m_sim->RequestJournal().Entries())
            if (e.endpoint == "setPassword")
                out.push_back(e);
        return out;
    }
    // Header names are matched case-insensitively, as HTTP treats them.
    static std::optional<std::string> Header(const JournalEntry& e, const char* name) {
        for (const auto& [n, v] : e.headers)
            if (strcasecmp(n.c_str(), name) == 0)
                return v;
        return std::nullopt;
    }
    // An unreadable log gives an empty string, and then the containment checks fail.
    static QString Log() {
        QFile f(g_strLogFile);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    std::unique_ptr<ServiceSimulator> m_sim;
    ResultWindow m_window;
};

// Both passwords are trimmed before sending: "  Alice-2024 \t" becomes Alice-2024, which the
// simulator accepts, so the status is 200.
TEST_F(ChangePasswordWorker, PostsTheTrimmedPasswordsAsAFormToTheAddressBesideAuthUrl) {
    const Result r = Run(QStringLiteral("  Alice-2024 \t"), QStringLiteral(" New pass/1 "));
    EXPECT_EQ(r.code, PASSWORD_CHANGED);
    EXPECT_FALSE(r.text);

    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    const JournalEntry& e = requests[0];
    EXPECT_EQ(e.method, "POST");
    EXPECT_EQ(e.url, "http://orch.quorvane.example/api/mobile/v1/setpassword");
    // Non-alphanumerics are percent-encoded: '-' becomes %2D, a space %20 and '/' %2F.
    EXPECT_EQ(e.body, "customerId=10086&userName=alice&oldPassword=Alice%2D2024&newPassword=New%20pass%2F1");
    // rfind(..., 0) == 0 means the header starts with the form type, so a charset suffix still
    // passes.
    EXPECT_EQ(Header(e, "Content-Type").value_or("").rfind("application/x-www-form-urlencoded", 0), 0u);
    EXPECT_EQ(Header(e, "X-LW-AUTH-HEADER"), std::nullopt) << "this request carries no token";
    EXPECT_EQ(Header(e, "sn"), std::nullopt);
    EXPECT_EQ(e.status, 200) << "the simulator took the trimmed old password";

    // Nothing else changes on success.
    EXPECT_EQ(GetProfileString(kSettings, QStringLiteral("AuthToken"), QString()), "tok-alice");
}

// "acme 7&x" is sent as acme%207%26x, so its '&' cannot start a new field. Likewise
// "n&oldPassword=x" stays one newPassword value.
TEST_F(ChangePasswordWorker, CustomerIdIsPercentEncodedSoItCannotPlantAField) {
    SignedIn(QStringLiteral("acme 7&x"), QStringLiteral("carol@example.com"));
    EXPECT_EQ(Run(QStringLiteral("C&rol=1 %2"), QStringLiteral("n&oldPassword=x")).code, PASSWORD_CHANGED);
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, "customerId=acme%207%26x&userName=carol%40example%2Ecom"
                                "&oldPassword=C%26rol%3D1%20%252&newPassword=n%26oldPassword%3Dx");
    EXPECT_EQ(requests[0].status, 200) << "the simulator found the account and the old password";
}

// The second run has a wrong old password, so its failing reply is logged too. Results are cleared
// so Run's exactly-one check applies to that run alone.
TEST_F(ChangePasswordWorker, PasswordsNeverReachTheLog) {
    Run(QStringLiteral("Alice-2024"), QStringLiteral("Secret-77"));
    SignedIn(QStringLiteral("10086"), QStringLiteral("alice"));
    m_window.results.clear();
    Run(QStringLiteral("Wrong-pass"), QStringLiteral("Other-88")); // a failure logs the reply too
    const QString log = Log();
    EXPECT_TRUE(log.contains("Change password")) << log.toStdString();
    // Passwords appear masked as ******; none of the four password prefixes may appear anywhere in
    // the log.
    EXPECT_TRUE(log.contains("oldPassword=******")) << log.toStdString();
    for (const char* secret : {"Alice", "Secret", "Wrong", "Other"})
        EXPECT_FALSE(log.contains(QString::fromLatin1(secret))) << secret << " in the log:\n"
                                                                << log.toStdString();
}

// A scenario rule answers 200 with a key and a message, and the result still carries no text.
TEST_F(ChangePasswordWorker, AnyStatus200IsSuccessWhateverTheBody) {
    auto s = Scenario();
    s["passwordChange"] = {{"status", 200}, {"i18nKey", "error.ignored"}, {"message", "not changed"}};
    UseScenario(s);
    const Result r = Run(QStringLiteral("anything"), QStringLiteral("whatever1"));
    EXPECT_EQ(r.code, PASSWORD_CHANGED);
    EXPECT_FALSE(r.text);
}

// Each row replaces the scenario and clears the results, so rows cannot see each other's rules or
// messages.
TEST_F(ChangePasswordWorker, FailuresCarryTheI18nKeyWhenTheReplyHasOne) {
    struct Row {
        const char* name;
        nlohmann::ordered_json failure; // a rule for the endpoint, or null for the scenario's own answer
        const char* oldPassword;
        std::optional<QString> text;
    };
    // Only replies that hold an i18nKey give text; other statuses, an empty body or a closed
    // connection give a failure with no text.
    const Row rows[] = {
        {"wrong old password", nullptr, "Not-hers", QStringLiteral("error.password.old.wrong")},
        {"400 with a key",
         {{"status", 400}, {"body", R"({"code":7,"i18nKey":"error.x.y"})"}},
         "Alice-2024",
         QStringLiteral("error.x.y")},
        {"500 without a key",
         {{"status", 500}, {"body", R"({"code":500,"message":"down"})"}},
         "Alice-2024",
         std::nullopt},
        {"empty 503", {{"status", 503}}, "Alice-2024", std::nullopt},
        {"connection closed", {{"close", true}}, "Alice-2024", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto s = Scenario();
        if (!row.failure.is_null())
            s["failures"]["setPassword"] = row.failure;
        UseScenario(s);
        m_window.results.clear();
        const Result r = Run(QString::fromLatin1(row.oldPassword), QStringLiteral("Fresh-123"));
        EXPECT_EQ(r.code, PASSWORD_CHANGE_FAILED);
        EXPECT_EQ(r.text, row.text);
    }
}

// Per the test's name, an AuthUrl without "/api" leaves only a path, so no request reaches the
// simulator and the failure has no text.
TEST_F(ChangePasswordWorker, AuthUrlWithoutApiLeavesOnlyThePathAndFailsInTransport) {
    SignedIn(QStringLiteral("10086"), QStringLiteral("alice"),
             QStringLiteral("http://orch.quorvane.example/v2/auth"));
    const Result r = Run(QStringLiteral("Alice-2024"), QStringLiteral("Fresh-123"));
    EXPECT_EQ(r.code, PASSWORD_CHANGE_FAILED);
    EXPECT_FALSE(r.text);
    EXPECT_TRUE(Requests().empty());
}

// A null record returns 0xFFFFFFFF at once. processEvents delivers anything posted, so the empty
// results and journal show that nothing was sent.
TEST_F(ChangePasswordWorker, NullRecordReturnsAtOnceWithoutAMessage) {
    EXPECT_EQ(ChangePasswordThreadProc(nullptr), 0xFFFFFFFFu);
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_window.results.empty());
    EXPECT_TRUE(m_sim->RequestJournal().Entries().empty());
}

} // namespace
