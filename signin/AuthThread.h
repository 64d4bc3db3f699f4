#pragma once

// The authentication worker: discovery when needed, then the credentials to AuthUrl. Reports
// exactly one outcome to info->hWnd: WM_DISCOVERY_FAILED, WM_AUTH_RESULT, or WM_NEED_SMS (sent,
// with the phone number as its text).
#include "signin/LoginInfo.h"

#include <memory>

void AuthThreadProc(std::shared_ptr<LOGIN_INFO> info);
