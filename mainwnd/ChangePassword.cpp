/*
 * Runs the Setting page's password change: the three form checks, the encoded form body, the
 * reply's error key and the worker that posts the change. The worker reads the account fields from
 * the settings, builds the body with BuildSetPasswordBody and sends exactly one WM_PASSWORD_RESULT
 * for a non-null record. On failure it passes a key parsed by ReadI18nKey. Because the result is
 * sent, not posted, the key's QString on the worker's stack outlives the handler.
 */
#include "mainwnd/ChangePassword.h"

#include "core/Json.h"
#include "core/Log.h"
#include "core/SecretMask.h"
#include "net/HttpClient.h"
#include "net/ServiceEndpoints.h"
#include "net/ServiceOutcome.h"
#include "platform/files/Profile.h"
#include "platform/ui/Messages.h"

QString CheckPasswordChange(const QString& oldPassword, const QString& newPassword,
                            const QString& confirmation) {
    if (oldPassword.isEmpty())
        return QStringLiteral("Old password is a required field");
    if (newPassword.isEmpty())
        return QStringLiteral("New password is a required field");
    if (confirmation.isEmpty())
        return QStringLiteral("Confirm password is a required field");
    // The length is taken untrimmed, in UTF-16 code units: "  abc  " counts 7 and passes here,
    // although the body then carries only "abc".
    if (newPassword.size() < 6 || newPassword.size() > 16)
        return QStringLiteral("Invalid new password");
    // The match is checked last, so a 4-character pair that also differs reports "Invalid new
    // password".
    if (newPassword != confirmation)
        return QStringLiteral("The passwords entered don't match");
    return QString();
}

QString BuildSetPasswordBody(const QString& customerId, const QString& userName, const QString& oldPassword,
                             const QString& newPassword) {
    return QStringLiteral("customerId=%1&userName=%2&oldPassword=%3&newPassword=%4")
        .arg(UrlEncode(customerId), UrlEncode(userName), UrlEncode(oldPassword.trimmed()),
             UrlEncode(newPassword.trimmed()));
}

QString ReadI18nKey(const QString& reply) {
    static const QString kKey = QStringLiteral("i18nKey");
    const qsizetype at = reply.indexOf(kKey);
    if (at < 0)
        return QString();
    // For {"i18nKey":"err.pwd"}, at is 2, start is 2 + 7 + 3 = 12, the closing quote is at 19, and
    // the result is mid(12, 7) = "err.pwd".
    const qsizetype start = at + kKey.size() + 3;
    if (start >= reply.size())
        return QString();
    const qsizetype end = reply.indexOf(u'"', start);
    return reply.mid(start, end < 0 ? -1 : end - start);
}

DWORD ChangePasswordThreadProc(std::shared_ptr<const PASSWORD_CHANGE> record) {
    // A null record returns before any message, so the window gets no result for it.
    if (!record)
        return 0xFFFFFFFF;
    const QString settings = QStringLiteral("Settings");
    // Missing settings read as empty strings and go into the body as such.
    const QString userName = GetProfileString(settings, QStringLiteral("Username"), QString());
    const QString customerId = GetProfileString(settings, QStringLiteral("CustomerId"), QString());
    const QString authUrl = GetProfileString(settings, QStringLiteral("AuthUrl"), QString());
    const QString oldPassword = record->strOldPassword;
    const QString newPassword = record->strNewPassword;

    const QString url = SetPasswordUrl(authUrl);
    const QString body = BuildSetPasswordBody(customerId, userName, oldPassword, newPassword);
    WriteLog(QStringLiteral("Change password"));
    WriteLog(url);
    WriteLog(MaskSecrets(body));

    CHttpClient client;
    std::string reply;
    DWORD status = 0;
    const DWORD rc = client.HttpPost(url, body, reply, status, false);
    const WindowHandle mainWindow = GetMainWindowHandle();
    // Both a zero transport result and HTTP 200 are needed; a 200 after a failed call still counts
    // as failure.
    if (rc == 0 && status == 200) {
        WriteLog(QStringLiteral("Change password successfully"));
        SendMessage(mainWindow, WM_PASSWORD_RESULT, PASSWORD_CHANGED, 0);
        return 0;
    }
    LogCallFailure(QStringLiteral("Change password failed"), rc, status, reply);
    // The raw bytes are searched first; the reply is decoded and parsed only when the key is
    // there.
    if (!reply.empty() && reply.find("i18nKey") != std::string::npos) {
        // Sent: the text lives on this stack until the handler has copied it.
        const QString key = ReadI18nKey(DecodeReplyText(reply));
        SendMessage(mainWindow, WM_PASSWORD_RESULT, PASSWORD_CHANGE_FAILED, reinterpret_cast<LPARAM>(&key));
        return 0;
    }
    // This covers transport errors and error replies without a key alike.
    SendMessage(mainWindow, WM_PASSWORD_RESULT, PASSWORD_CHANGE_FAILED, 0);
    return 0;
}
