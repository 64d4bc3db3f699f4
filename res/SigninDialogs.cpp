// The sign-in windows' dialog templates: 220, the login window; 313, the SMS verification;
// 303, the privacy policy consent.
#include "res/SigninResources.h"

#include "platform/ui/DialogTemplate.h"
#include "platform/ui/WindowStyles.h"

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

const DialogItem kLoginItems[] = {
    {1032, ControlKind::Edit, {132, 150, 136, 20}, kChild | WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL, u""},
    {1031, ControlKind::Edit, {132, 118, 136, 20}, kChild | WS_TABSTOP | ES_AUTOHSCROLL, u""},
    {1030, ControlKind::Edit, {132, 87, 136, 20}, kChild | WS_TABSTOP | ES_AUTOHSCROLL, u""},
    {1, ControlKind::Button, {132, 183, 136, 20}, kChild | BS_OWNERDRAW, u"Login"},
    {1034, ControlKind::Picture, {22, 15, 15, 13}, kChild | SS_BITMAP | SS_REALSIZEIMAGE, u""},
    {1042, ControlKind::Button, {115, -8, 173, 23}, kChild | WS_DISABLED | BS_OWNERDRAW, u""},
};

const DialogTemplate kLogin = {220, {0, 0, 400, 231}, WS_POPUP | WS_SYSMENU | WS_CLIPCHILDREN | DS_SETFONT,
                               0,   u"Quorvane",      u"MS Shell Dlg",
                               8,   kLoginItems};

const DialogItem kPhoneAuthItems[] = {
    {1069, ControlKind::Button, {43, 80, 152, 18}, kChild | BS_OWNERDRAW, u"O K"},
    {1064, ControlKind::Static, {96, 7, 46, 12}, kChild | SS_CENTER, u"Verification"},
    {1066, ControlKind::Edit, {43, 50, 108, 18}, kChild | WS_TABSTOP | ES_AUTOHSCROLL, u""},
    {1067, ControlKind::Button, {156, 50, 39, 18}, kChild | BS_OWNERDRAW, u"Send"},
    {1068, ControlKind::Static, {90, 27, 60, 13}, kChild | SS_CENTER, u""},
    {1070, ControlKind::Button, {51, 5, 137, 15}, kChild | WS_DISABLED | BS_OWNERDRAW, u""},
};

const DialogTemplate kPhoneAuth = {
    313, {0, 0, 240, 125}, WS_POPUP | WS_SYSMENU | DS_SETFONT | DS_MODALFRAME | DS_CENTER,
    0,   u"Verification",  u"MS Shell Dlg",
    8,   kPhoneAuthItems};

const DialogItem kPrivacyItems[] = {
    {1, ControlKind::Button, {19, 144, 205, 18}, kChild | BS_OWNERDRAW, u"Accept"},
    {1056, ControlKind::Picture, {112, 17, 20, 20}, kChild | SS_BITMAP, u""},
    {1057, ControlKind::Static, {52, 51, 140, 16}, kChild | SS_CENTER, u"Privacy Policy"},
    {1059, ControlKind::Static, {16, 71, 208, 40}, kChild | SS_LEFT, u""},
    {1061, ControlKind::Static, {16, 113, 70, 9}, kChild | SS_LEFT, u"Please check our"},
    {1060, ControlKind::Custom, {74, 112, 60, 11}, kChild | WS_TABSTOP, u"Privacy Policy"},
};

const DialogTemplate kPrivacy = {
    303, {0, 0, 243, 183},  WS_POPUP | WS_SYSMENU | DS_SETFONT | DS_MODALFRAME | DS_CENTER,
    0,   u"Privacy Policy", u"MS Shell Dlg",
    8,   kPrivacyItems};

const DialogTemplate* const kTemplates[] = {&kLogin, &kPhoneAuth, &kPrivacy};

} // namespace

void InstallSigninDialogs() {
    SetDialogTemplates(kTemplates);
}
