#include "signin/Discovery.h"

#include "core/Json.h"
#include "core/Log.h"
#include "net/HttpClient.h"
#include "net/ServiceOutcome.h"
#include "platform/files/Profile.h"

#include <QUrl>

const char16_t* const kPrimaryOrchInfoUrl = u"http://discovery.quorvane.example/api/mobile/v1/orchinfo";
const char16_t* const kBackupOrchInfoUrl = u"http://discovery-backup.quorvane.example/api/mobile/v1/orchinfo";

namespace {

// The authentication call's path on the orchestrator, which every address built or read here
// ends in.
constexpr QStringView kAuthPath = u"/api/mobile/v2/auth";

QString QueryValue(const QString& value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QString FailureLine(const char* format, DWORD rc, DWORD status, const std::string& reply) {
    return QString::fromLatin1(format)
        .arg(static_cast<std::int32_t>(rc))
        .arg(static_cast<std::int32_t>(status))
        .arg(DecodeReplyText(reply));
}

} // namespace

QString BuildDiscoveryQuery(const QString& orchInfoUrl, const QString& customerId, const QString& serial) {
    return QStringLiteral("%1?customerId=%2&sn=%3&model=windows")
        .arg(orchInfoUrl, QueryValue(customerId), QueryValue(serial));
}

QString CurrentAuthUrl(const QString& storedUrl) {
    const qsizetype old = storedUrl.indexOf(QStringLiteral("/api/user/auth"));
    return old < 0 ? storedUrl : storedUrl.left(old).append(kAuthPath);
}

QString ParseResultAndSaveUrl(const std::string& reply) {
    if (reply.empty())
        return QString();
    const QString text = DecodeReplyText(reply);
    WriteLog(QStringLiteral("ParseResultAndSaveUrl raw result %1").arg(text));
    QString url = JsonGetString(text, QStringLiteral("orchDomain"), QString());
    url += url.endsWith(u'/') ? kAuthPath.mid(1) : kAuthPath;
    // ASCII letters only, as the address is a host name and a path.
    for (QChar& c : url) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    }
    if (!url.contains(QStringLiteral("http")))
        url.prepend(QStringLiteral("http://"));
    WriteLog(QStringLiteral("ParseResultAndSaveUrl parsed url %1").arg(url));
    // A reply without a usable domain gives an address with no host. The sign-in that follows
    // fails with it in the transport, but it must not replace an address that worked: the next
    // automatic sign-in would otherwise have nothing to reach.
    if (QUrl(url).host().isEmpty()) {
        WriteLog(QStringLiteral("ParseResultAndSaveUrl url has no host, not stored"));
        return url;
    }
    if (!WriteProfileString(QStringLiteral("Settings"), QStringLiteral("AuthUrl"), url))
        WriteLog(QStringLiteral("Failed to store AuthUrl"));
    return url;
}

DiscoveryResult DiscoverAuthUrl(CHttpClient& client, const QString& customerId, const QString& serial) {
    std::string reply;
    DWORD status = 0;
    QString query = BuildDiscoveryQuery(QString::fromUtf16(kPrimaryOrchInfoUrl), customerId, serial);
    WriteLog(QStringLiteral("Get authentication url"));
    WriteLog(query);
    DWORD rc = client.HttpGet(query, reply, status);
    if (!CallSucceeded(rc, status)) {
        WriteLog(FailureLine("Failed to get authentication url. result %1 statuscode %2 text %3", rc, status,
                             reply));
        query = BuildDiscoveryQuery(QString::fromUtf16(kBackupOrchInfoUrl), customerId, serial);
        WriteLog(QStringLiteral("Try to get authentication url again"));
        reply.clear();
        status = 0;
        rc = client.HttpGet(query, reply, status);
        if (!CallSucceeded(rc, status)) {
            WriteLog(FailureLine("Failed to get authentication url result %1 statuscode %2 text %3", rc,
                                 status, reply));
            return {false, QString(), rc != 0 ? rc : status};
        }
    }
    WriteLog(QStringLiteral("Get authentication url successfully"));
    return {true, ParseResultAndSaveUrl(reply), 0};
}
