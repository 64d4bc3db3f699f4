#pragma once

// The sign-in windows' dialog templates 220 (login), 313 (SMS verification) and 303 (privacy
// consent). InstallResources installs them.
#include "platform/Types.h"

// The templates' ids and their controls' ids, written once: the templates and the windows use
// these names.
constexpr UINT IDD_LOGIN = 220;
constexpr UINT IDC_LOGIN_CUSTOMER_ID = 1030;
constexpr UINT IDC_LOGIN_USERNAME = 1031;
constexpr UINT IDC_LOGIN_PASSWORD = 1032;
constexpr UINT IDC_LOGIN_LOGO = 1034;
constexpr UINT IDC_LOGIN_MESSAGE = 1042;

constexpr UINT IDD_PHONE_AUTH = 313;
constexpr UINT IDC_SMS_TITLE = 1064;
constexpr UINT IDC_SMS_CODE = 1066;
constexpr UINT IDC_SMS_SEND = 1067;
constexpr UINT IDC_SMS_PHONE = 1068;
constexpr UINT IDC_SMS_VERIFY = 1069;
constexpr UINT IDC_SMS_MESSAGE = 1070;

constexpr UINT IDD_PRIVACY_POLICY = 303;
constexpr UINT IDC_PRIVACY_IMAGE = 1056;
constexpr UINT IDC_PRIVACY_TITLE = 1057;
constexpr UINT IDC_PRIVACY_TEXT = 1059;
constexpr UINT IDC_PRIVACY_LINK = 1060;
constexpr UINT IDC_PRIVACY_LEAD = 1061;

void InstallSigninDialogs();
// Their icons and pictures (res/signin_pictures/).
void InstallSigninPictures();
