/*
 * Runs the two network steps of the SMS sign-in on worker threads, and formats the phone number
 * the dialog shows. Each worker takes its SMS_INFO by value, builds a request body, posts it to
 * info.strUrl with CHttpClient and reports to the window info.hWnd only through posted messages,
 * so the dialog handles each result in its own message loop. The verify worker also reads a token
 * from the JSON reply and stores it as an account secret before it reports success.
 */
#include "signin/SmsThreads.h"

#include "core/Json.h"
#include "core/Log.h"
#include "core/SecretSettings.h"
#include "net/HttpClient.h"
#include "net/OutcomeDelivery.h"
#include "net/ServiceOutcome.h"
#include "platform/files/Profile.h"
#include "platform/ui/Messages.h"
#include "signin/RequestBodies.h"
#include "signin/SigninMessages.h"

void SmsCodeThreadProc(SMS_INFO info) {
    WriteLog(QStringLiteral("Before get SMS"));
    const QString body = BuildSmsCodeBody(info.strPhoneNumber, info.strCustomerId, info.strUsername);
    WriteLog(QStringLiteral("Post param"));
    WriteLog(body);
    // The lock on the Send button starts with the press, not with the service's answer.
    PostMessage(info.hWnd, WM_SMS_SEND_RESULT, SMS_REQUEST_BEGUN, 0);

    CHttpClient client;
    std::string reply;
    DWORD status = 0;
    const DWORD rc = client.HttpPost(info.strUrl, body, reply, status, true);
    // A failed call and a failing status both take this branch; the window gets the outcome read
    // from the reply instead of 0.
    if (!CallSucceeded(rc, status)) {
        LogCallFailure(QStringLiteral("Get SMS failed"), rc, status, reply);
        DeliverOutcome(info.hWnd, WM_SMS_SEND_RESULT, ReadErrorOutcome(rc, status, reply));
        return;
    }
    PostMessage(info.hWnd, WM_SMS_SEND_RESULT, 0, 0);
}

void SmsVerifyThreadProc(SMS_INFO info) {
    WriteLog(QStringLiteral("Before SMS auth"));
    const QString body =
        BuildVerifyBody(info.strPassword, info.strCustomerId, info.strUsername, info.strCode);
    WriteLog(QStringLiteral("Verifying username and password"));
    WriteLog(body);

    CHttpClient client;
    std::string reply;
    DWORD status = 0;
    const DWORD rc = client.HttpPost(info.strUrl, body, reply, status, true);
    if (!CallSucceeded(rc, status)) {
        LogCallFailure(QStringLiteral("Verification failed"), rc, status, reply);
        DeliverOutcome(info.hWnd, WM_SMS_VERIFY_RESULT, ReadErrorOutcome(rc, status, reply));
        return;
    }
    const QString text = DecodeReplyText(reply);
    WriteLog(text);
    const QString token = JsonGetString(text, QStringLiteral("X-LW-AUTH-HEADER"), QString());
    if (token.isEmpty()) {
        PostMessage(info.hWnd, WM_SMS_VERIFY_RESULT, SMS_VERIFIED_WITHOUT_TOKEN, 0);
        return;
    }
    WriteLog(QStringLiteral("Get raw token"));
    // A failed store is only logged, and the window still receives 0.
    if (!WriteAccountSecret(info.strCustomerId, info.strUsername, QStringLiteral("AuthToken"), token))
        WriteLog(QStringLiteral("Failed to store AuthToken"));
    PostMessage(info.hWnd, WM_SMS_VERIFY_RESULT, 0, 0);
}

QString MaskPhoneNumber(const QString& phoneNumber) {
    const qsizetype n = phoneNumber.size();
    // Worked example: "13812345678" has n = 11, so positions 3 to 6 ("1234") become "****", giving
    // "138****5678"; a 10- or 16-character input gets the fixed text.
    if (n < 11 || n > 15)
        return QStringLiteral("Invalid Number");
    QString masked = phoneNumber;
    masked.replace(n - 8, 4, QStringLiteral("****"));
    return masked;
}
