#pragma once

// The SMS workers and the pure helpers of the SMS dialog.
#include "signin/SmsInfo.h"

// Requests a code: posts WM_SMS_SEND_RESULT with 200 before the request goes out, then 0 on
// success or the failure's outcome.
void SmsCodeThreadProc(SMS_INFO info);
// Verifies the code: WM_SMS_VERIFY_RESULT with 0 (token stored), 100 (no token) or the failure.
void SmsVerifyThreadProc(SMS_INFO info);

// The phone number as the dialog shows it: 11 to 15 characters with the four before the last
// four replaced by "*"; any other length "Invalid Number".
QString MaskPhoneNumber(const QString& phoneNumber);
