/*
 * Runs on a worker thread and shares one LOGIN_INFO with the login window. It first finds the
 * sign-in address when none is known or the user pressed sign-in, then posts the credentials with
 * the device serial header and, when one is stored, the token header. A reply carrying a token
 * stores it and reports success. A reply carrying a phone number asks for SMS verification. Any
 * other reply reports AUTH_NO_TOKEN_NO_PHONE. Each path, failures included, ends with exactly one
 * message to info->hWnd.
 */
#include "signin/AuthThread.h"

#include "core/DeviceSerial.h"
#include "core/Json.h"
#include "core/Log.h"
#include "core/SecretSettings.h"
#include "net/HttpClient.h"
#include "net/OutcomeDelivery.h"
#include "net/ServiceOutcome.h"
#include "platform/files/Profile.h"
#include "platform/ui/Messages.h"
#include "signin/Discovery.h"
#include "signin/RequestBodies.h"
#include "signin/SigninMessages.h"

// The login window sets this in OnLogin and clears it in OnAuthResult, so only a sign-in pressed
// by the user forces discovery.
std::atomic<bool> g_bManualLogin{false};

void AuthThreadProc(std::shared_ptr<LOGIN_INFO> info) {
    CHttpClient client;
    std::string reply;
    const QString serial = GetDeviceSerial();

    WriteLog(QStringLiteral("Before auth"));
    // A manual sign-in discovers the address again even when one is stored; an automatic one
    // reuses the stored address.
    if (info->strAuthUrl.isEmpty() || g_bManualLogin.load()) {
        const DiscoveryResult found = DiscoverAuthUrl(client, info->strCustomerId, serial);
        if (!found.ok) {
            PostMessage(info->hWnd, WM_DISCOVERY_FAILED, found.code, 0);
            return;
        }
        // Written into the shared info, so the window stores this address in its settings after a
        // successful sign-in.
        info->strAuthUrl = found.authUrl;
    }

    const QString body = BuildAuthBody(info->strPassword, info->strCustomerId, info->strUsername);
    WriteLog(QStringLiteral("Verifying username and password"));
    WriteLog(body);

    const QString serialHeader = QStringLiteral("sn:") + serial;
    // The token header is sent only when a token is already held; an empty QString stands for no
    // header.
    const QString tokenHeader =
        info->strAuthToken.isEmpty() ? QString() : QStringLiteral("X-LW-AUTH-HEADER:") + info->strAuthToken;
    DWORD status = 0;
    const DWORD rc = client.HttpPost(info->strAuthUrl, body, reply, status, true, serialHeader, tokenHeader);
    // CallSucceeded weighs both the transport result and the HTTP status; the server's reply text
    // travels with the failure so the window can show it.
    if (!CallSucceeded(rc, status)) {
        LogCallFailure(QStringLiteral("Verification failed"), rc, status, reply);
        DeliverOutcome(info->hWnd, WM_AUTH_RESULT, ReadErrorOutcome(rc, status, reply));
        return;
    }

    const QString text = DecodeReplyText(reply);
    WriteLog(text);
    const QString token = JsonGetString(text, QStringLiteral("X-LW-AUTH-HEADER"), QString());
    const QString phoneNumber = JsonGetString(text, QStringLiteral("phoneNumber"), QString());
    // The token is checked before the phone number, so a reply carrying both counts as a finished
    // sign-in and no SMS is asked for.
    if (!token.isEmpty()) {
        WriteLog(QStringLiteral("Get raw token"));
        // The token belongs to the account signing in, which the settings name only after success.
        if (!WriteAccountSecret(info->strCustomerId, info->strUsername, QStringLiteral("AuthToken"), token))
            WriteLog(QStringLiteral("Failed to store AuthToken"));
        PostMessage(info->hWnd, WM_AUTH_RESULT, 0, 0);
    } else if (!phoneNumber.isEmpty()) {
        WriteLog(QStringLiteral("Get raw phoneNumber"));
        // The phone number goes out as the outcome's text, which the window copies in OnNeedSms.
        DeliverOutcome(info->hWnd, WM_NEED_SMS, ServiceOutcome{0, phoneNumber});
    } else {
        PostMessage(info->hWnd, WM_AUTH_RESULT, AUTH_NO_TOKEN_NO_PHONE, 0);
    }
}
