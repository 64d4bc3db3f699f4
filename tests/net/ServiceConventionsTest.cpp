// What the service calls share: endpoint derivations, the success rule, the error reading, the
// result texts and the log lines of a failed call.
#include "net/ResultText.h"
#include "net/ServiceEndpoints.h"
#include "net/ServiceOutcome.h"
#include "net/TransportCode.h"

#include "core/Log.h"
#include "res/Resources.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

TEST(ServiceEndpointsTest, DerivedFromTheAuthenticationAddress) {
    const QString auth = QStringLiteral("https://orch.example.com:8443/api/mobile/v2/auth");
    EXPECT_EQ(SmsCodeUrl(auth), "https://orch.example.com:8443/api/mobile/v2/verification/send");
    EXPECT_EQ(ConnectUrl(auth), "https://orch.example.com:8443/api/mobile/v2/connect");
    EXPECT_EQ(SetPasswordUrl(auth), "https://orch.example.com:8443/api/mobile/v1/setpassword");
    EXPECT_EQ(UpgradeBaseUrl(auth), "https://orch.example.com:8443");

    // Addresses without "/": the code request uses the address as it is, the connect request
    // appends its path to the whole address; without "/api" the set-password address keeps
    // nothing before its path.
    EXPECT_EQ(SmsCodeUrl(QStringLiteral("orch.example.com:8443")), "orch.example.com:8443");
    EXPECT_EQ(ConnectUrl(QStringLiteral("orch.example.com:8443")), "orch.example.com:8443/connect");
    EXPECT_EQ(ConnectUrl(QString()), "/connect");
    EXPECT_EQ(SetPasswordUrl(QStringLiteral("http://h/auth")), "/api/mobile/v1/setpassword");
    EXPECT_EQ(UpgradeBaseUrl(QStringLiteral("http://h/auth")), std::nullopt);
    // The update check's base never looks into the host (the update tests hold the full table).
    EXPECT_EQ(UpgradeBaseUrl(QStringLiteral("https://myapi.example.com/api/mobile/v2/auth")),
              "https://myapi.example.com");
}

TEST(ServiceOutcomeTest, OnlyACompletedExchangeWithStatus200Succeeds) {
    EXPECT_TRUE(CallSucceeded(0, 200));
    for (const auto& [code, status] :
         {std::pair<DWORD, DWORD>{0, 201}, {0, 204}, {0, 500}, {12002, 200}, {0, 0}})
        EXPECT_FALSE(CallSucceeded(code, status)) << code << " " << status;
}

TEST(ServiceOutcomeTest, ErrorReplyIsReadIntoCodeAndText) {
    const struct {
        DWORD transport, status;
        std::string reply;
        DWORD code;
        const char* text;
    } cases[] = {
        {TRANSPORT_TIMEOUT, 0, "{\"message\":\"ignored\"}", TRANSPORT_TIMEOUT, ""},
        {0, 500, "{\"code\":1007,\"message\":\"Locked out\"}", 500, "1007 Locked out"},
        {0, 403, "{\"message\":\"Locked out\"}", 403, "Locked out"},
        {0, 403, "", 403, ""},
        {0, 404, "<html>Not Found</html>", 404, ""},
        {0, 500, "{\"code\":0,\"message\":\"\"}", 500, ""},              // an empty text is no text
        {0, 500, "{\"code\":\"x1\",\"message\":\"Busy\"}", 500, "Busy"}, // unreadable code counts as 0
        {0, 401, "{\"message\":\"Kennwort ungültig\",\"code\":3}", 401, "3 Kennwort ungültig"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        const ServiceOutcome outcome = ReadErrorOutcome(c.transport, c.status, c.reply);
        EXPECT_EQ(outcome.code, c.code);
        EXPECT_EQ(outcome.text, QString::fromUtf8(c.text));
    }
}

TEST(ResultTextTest, CommonRuleForNonZeroResults) {
    InstallResources();
    const struct {
        DWORD code;
        const char* serverText;
        const char* shown;
    } cases[] = {
        {403, "", "2001 Wrong username or password!"},
        {405, "", "2001 Wrong username or password!"},
        {403, "Locked out", "Locked out"},
        {12002, "", "2002 Request time out. The network might be unavailable"},
        {12029, "ignored", "2002 Request time out. The network might be unavailable"},
        {12007, "", "2003 Can not resolve server address"},
        {404, "", "2009 Unknown error code=404"},
        {13060, "", "2009 Unknown error code=13060"},
        {500, "1007 Locked out", "1007 Locked out"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResultText(c.code, QString::fromUtf8(c.serverText)), QString::fromUtf8(c.shown)) << c.code;
    EXPECT_EQ(FormatStringResource(183, 406), "Authentication failed code=406 ");
}

TEST(ServiceOutcomeTest, FailedCallIsLoggedWithItsBodyMasked) {
    InitLog();
    // Only what this test appends counts (other tests of the process may have logged).
    const qint64 logStart = QFileInfo(g_strLogFile).size();
    LogCallFailure(QStringLiteral("Failed to authenticate"), 0, 500,
                   "{\"code\":7,\"message\":\"x\",\"password\":\"hunter2\"}");
    LogCallFailure(QStringLiteral("Failed again"), TRANSPORT_CANNOT_CONNECT, 0, "not logged");
    QFile file(g_strLogFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    file.seek(logStart);
    QStringList messages;
    for (const QString& record : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts))
        messages.append(record.mid(20)); // after the time and its blank
    EXPECT_EQ(
        messages,
        (QStringList{QStringLiteral("Failed to authenticate"), QStringLiteral("Return code 0 statusCode 500"),
                     QStringLiteral("{\"code\":7,\"message\":\"x\",\"password\":\"******\"}"),
                     QStringLiteral("Failed again"), QStringLiteral("Return code 12029 statusCode 0")}));
}

} // namespace
