#include "net/ServiceEndpoints.h"

namespace {
// The text before position i; nothing when the search found nothing (i < 0).
QString Before(const QString& text, qsizetype i) {
    return i < 0 ? QString() : text.left(i);
}
} // namespace

QString SmsCodeUrl(const QString& authUrl) {
    const qsizetype slash = authUrl.lastIndexOf(u'/');
    return slash < 0 ? authUrl : authUrl.left(slash) + QStringLiteral("/verification/send");
}

QString ConnectUrl(const QString& authUrl) {
    const qsizetype slash = authUrl.lastIndexOf(u'/');
    return (slash < 0 ? authUrl : authUrl.left(slash)) + QStringLiteral("/connect");
}

QString SetPasswordUrl(const QString& authUrl) {
    return Before(authUrl, authUrl.indexOf(QStringLiteral("/api"))) +
           QStringLiteral("/api/mobile/v1/setpassword");
}

std::optional<QString> UpgradeBaseUrl(const QString& authUrl) {
    // The path begins at the first slash after the scheme's "//" (or at the first slash when there
    // is no scheme); the host, whatever its name holds, is never searched.
    const qsizetype scheme = authUrl.indexOf(QStringLiteral("://"));
    const qsizetype pathStart = authUrl.indexOf(u'/', scheme < 0 ? 0 : scheme + 3);
    if (pathStart < 0)
        return std::nullopt;
    // The first "/api" segment of the path: "/api/..." or a path ending in "/api". A service
    // behind a path prefix ("/tenant/api/...") keeps its prefix, as it did.
    for (qsizetype i = authUrl.indexOf(QStringLiteral("/api"), pathStart); i >= 0;
         i = authUrl.indexOf(QStringLiteral("/api"), i + 1)) {
        const qsizetype after = i + 4;
        if (after == authUrl.size() || authUrl[after] == u'/' || authUrl[after] == u'?' ||
            authUrl[after] == u'#')
            return authUrl.left(i);
    }
    return std::nullopt;
}
