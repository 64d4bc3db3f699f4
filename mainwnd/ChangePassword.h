#pragma once

// The account password change of the Setting page: the checks the Save button makes on the
// window's thread, and the worker that sends the change to the service and reports back to the
// application's main window with WM_PASSWORD_RESULT.
#include "platform/Types.h"
#include "platform/ui/WindowMessages.h"

#include <QString>

#include <memory>

// wParam 0 success, 1 failure; lParam 0, or on failure the address of the reply's i18nKey text
// (a const QString*), valid during the handler. Sent, so the worker waits for the handler.
constexpr UINT WM_PASSWORD_RESULT = WM_USER + 7;
constexpr WPARAM PASSWORD_CHANGED = 0;
constexpr WPARAM PASSWORD_CHANGE_FAILED = 1;

// The worker's record: the two texts as typed in the Setting page, old first.
struct PASSWORD_CHANGE {
    QString strOldPassword;
    QString strNewPassword;
};

// The first check the three boxes fail, as the notice text; empty when all pass. The texts are
// checked as typed: blanks count here and are trimmed only in the request body.
QString CheckPasswordChange(const QString& oldPassword, const QString& newPassword,
                            const QString& confirmation);

// The form body of the request. Every value is percent-encoded, the customer ID too (a plain
// decimal ID is unchanged by it; one holding "&" or "=" would otherwise add a field of its own).
// The passwords are trimmed of leading and trailing white space first.
QString BuildSetPasswordBody(const QString& customerId, const QString& userName, const QString& oldPassword,
                             const QString& newPassword);

// The i18nKey of an error reply as the window shows it: the text after the first "i18nKey" and
// the three characters that follow it (closing quote, colon, opening quote) up to the next
// double quote (or the end). Empty when the reply holds no "i18nKey".
QString ReadI18nKey(const QString& reply);

// Thread entry. Reads Username, CustomerId and AuthUrl from the settings, posts the form to the
// address derived from AuthUrl (no token, no extra header) and sends WM_PASSWORD_RESULT to the
// main window: 0 for status 200 whatever the body; 1 with the reply's i18nKey when there is one;
// 1 without a text otherwise. Returns -1 at once for a null record, else 0. The passwords reach
// the log only masked.
DWORD ChangePasswordThreadProc(std::shared_ptr<const PASSWORD_CHANGE> record);
