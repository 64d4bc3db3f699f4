#pragma once

// String ids of the sign-in windows (the entries are in res/strings/signin.inc).
#include "platform/Types.h"

constexpr UINT IDS_CUE_CUSTOMER_ID = 163;       // "Enter the customer ID"
constexpr UINT IDS_CUE_USERNAME = 164;          // "Enter the username"
constexpr UINT IDS_INVALID_CUSTOMER_ID = 170;   // "Invalid customer ID"
constexpr UINT IDS_INVALID_USERNAME = 172;      // "Invalid username"
constexpr UINT IDS_INVALID_PASSWORD = 173;      // "Invalid password"
constexpr UINT IDS_PRIVACY_TITLE = 194;         // "%s Privacy Policy"
constexpr UINT IDS_ACCEPT = 196;                // "Accept"
constexpr UINT IDS_PRIVACY_STATEMENT = 197;     // "We respect your privacy. ..."
constexpr UINT IDS_CUE_VERIFICATION_CODE = 198; // "Verification Code"
constexpr UINT IDS_INPUT_VERIFICATION = 202;    // "Please input verification code"
constexpr UINT IDS_LOGIN = 225;                 // "Login"
