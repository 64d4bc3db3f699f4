#pragma once

// The user messages of the sign-in flows. Workers report with them to the window that started
// them (net/OutcomeDelivery.h): wParam is the result code, lParam null or the address of a text
// that the handler copies (OutcomeText).
#include "platform/ui/WindowMessages.h"

// To the login window.
constexpr UINT WM_AUTH_RESULT = WM_USER + 2;      // authentication outcome
constexpr UINT WM_DISCOVERY_FAILED = WM_USER + 4; // discovery failed; code only, no text
constexpr UINT WM_NEED_SMS = WM_USER + 10;        // sent: the text is the account's phone number
constexpr UINT WM_STORED_SECRETS = WM_USER + 14;  // the stored password and token have been read

// To the SMS dialog.
constexpr UINT WM_SMS_SEND_RESULT = WM_USER + 11;   // code request: 200 begun, 0 sent, else failure
constexpr UINT WM_SMS_VERIFY_RESULT = WM_USER + 12; // verification: 0 token stored, 100 no token

// The flows' own result codes.
constexpr DWORD AUTH_NO_TOKEN_NO_PHONE = 501;
constexpr DWORD SMS_REQUEST_BEGUN = 200;
constexpr DWORD SMS_VERIFIED_WITHOUT_TOKEN = 100;

// The login window's timers.
constexpr UINT_PTR TIMER_PRIVACY_CONSENT = 1000;
constexpr UINT_PTR TIMER_OPEN_SMS = 1001;
// Every second while an update offer waits for another modal prompt (the SMS dialog) to close.
constexpr UINT_PTR TIMER_DEFERRED_OFFER = 1002;
// The SMS dialog's countdown.
constexpr UINT_PTR TIMER_SMS_COUNTDOWN = 1000;
