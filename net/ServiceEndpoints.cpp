#include "net/ServiceEndpoints.h"

namespace {
// The text before position i; nothing when the search found nothing (i < 0).
QString Before(const QString& text, qsizetype i) {
    return i < 0 ? QString() : text.left(i);
}
} // namespace

QString SmsCodeUrl(const QString& authUrl) {
    return Before(authUrl, authUrl.lastIndexOf(u'/')) + QStringLiteral("/verification/send");
}

QString ConnectUrl(const QString& authUrl) {
    return Before(authUrl, authUrl.lastIndexOf(u'/')) + QStringLiteral("/connect");
}

QString SetPasswordUrl(const QString& authUrl) {
    return Before(authUrl, authUrl.indexOf(QStringLiteral("/api"))) +
           QStringLiteral("/api/mobile/v1/setpassword");
}

std::optional<QString> UpgradeBaseUrl(const QString& authUrl) {
    const qsizetype i = authUrl.indexOf(QStringLiteral("api"));
    if (i < 0)
        return std::nullopt;
    return authUrl.left(i > 0 ? i - 1 : 0);
}
