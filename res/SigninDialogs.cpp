// The sign-in windows' dialog templates: 220, the login window; 313, the SMS verification;
// 303, the privacy policy consent.
#include "res/SigninResources.h"

#include "platform/ui/DialogTemplate.h"
#include "platform/ui/WindowStyles.h"

namespace {

// Every control here is visible at creation; none of these templates starts a control hidden.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// One control per line, as the templates read. Every button a person presses is a tab stop, so
// each window can be completed from the keyboard.
// clang-format off
const DialogItem kLoginItems[] = {
    {IDC_LOGIN_PASSWORD, ControlKind::Edit, {132, 150, 136, 20}, kChild | WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL, u""},
    {IDC_LOGIN_USERNAME, ControlKind::Edit, {132, 118, 136, 20}, kChild | WS_TABSTOP | ES_AUTOHSCROLL, u""},
    {IDC_LOGIN_CUSTOMER_ID, ControlKind::Edit, {132, 87, 136, 20}, kChild | WS_TABSTOP | ES_AUTOHSCROLL, u""},
    {1, ControlKind::Button, {132, 183, 136, 20}, kChild | WS_TABSTOP | BS_OWNERDRAW, u"Login"},
    {IDC_LOGIN_LOGO, ControlKind::Picture, {22, 15, 15, 13}, kChild | SS_BITMAP | SS_REALSIZEIMAGE, u""},
    {IDC_LOGIN_MESSAGE, ControlKind::Button, {115, -8, 173, 23}, kChild | WS_DISABLED | BS_OWNERDRAW, u""},
};

// Same 400 by 231 size as the main window; extended style 0, where the main template has
// WS_EX_APPWINDOW. Its items are listed password, user name, customer id, bottom to top (tops 150,
// 118, 87). The button has id 1, IDOK, and the message bar's top of -8 puts part of it above the
// client area.
const DialogTemplate kLogin = {
    IDD_LOGIN, {0, 0, 400, 231}, WS_POPUP | WS_SYSMENU | WS_CLIPCHILDREN | DS_SETFONT, 0, u"Quorvane", u"MS Shell Dlg", 8,
    kLoginItems};

// The confirm button uses its own id IDC_SMS_VERIFY rather than IDOK; the code edit (43 + 108 =
// 151) ends just left of the Send button at 156.
const DialogItem kPhoneAuthItems[] = {
    {IDC_SMS_VERIFY, ControlKind::Button, {43, 80, 152, 18}, kChild | WS_TABSTOP | BS_OWNERDRAW, u"O K"},
    {IDC_SMS_TITLE, ControlKind::Static, {96, 7, 46, 12}, kChild | SS_CENTER, u"Verification"},
    {IDC_SMS_CODE, ControlKind::Edit, {43, 50, 108, 18}, kChild | WS_TABSTOP | ES_AUTOHSCROLL, u""},
    {IDC_SMS_SEND, ControlKind::Button, {156, 50, 39, 18}, kChild | WS_TABSTOP | BS_OWNERDRAW, u"Send"},
    {IDC_SMS_PHONE, ControlKind::Static, {90, 27, 60, 13}, kChild | SS_CENTER, u""},
    {IDC_SMS_MESSAGE, ControlKind::Button, {51, 5, 137, 15}, kChild | WS_DISABLED | BS_OWNERDRAW, u""},
};

// A modal frame centred by DS_CENTER, 240 by 125, titled "Verification".
const DialogTemplate kPhoneAuth = {
    IDD_PHONE_AUTH, {0, 0, 240, 125}, WS_POPUP | WS_SYSMENU | DS_SETFONT | DS_MODALFRAME | DS_CENTER, 0, u"Verification",
    u"MS Shell Dlg", 8, kPhoneAuthItems};

// Accept is id 1, IDOK. The link shares id 1060 with the main window's privacy link, which is used
// in a different template.
const DialogItem kPrivacyItems[] = {
    {1, ControlKind::Button, {19, 144, 205, 18}, kChild | WS_TABSTOP | BS_OWNERDRAW, u"Accept"},
    {IDC_PRIVACY_IMAGE, ControlKind::Picture, {112, 17, 20, 20}, kChild | SS_BITMAP, u""},
    {IDC_PRIVACY_TITLE, ControlKind::Static, {52, 51, 140, 16}, kChild | SS_CENTER, u"Privacy Policy"},
    {IDC_PRIVACY_TEXT, ControlKind::Static, {16, 71, 208, 40}, kChild | SS_LEFT, u""},
    {IDC_PRIVACY_LEAD, ControlKind::Static, {16, 113, 70, 9}, kChild | SS_LEFT, u"Please check our"},
    {IDC_PRIVACY_LINK, ControlKind::Custom, {74, 112, 60, 11}, kChild | WS_TABSTOP, u"Privacy Policy"},
};

// Like the SMS template, a centred modal frame with a system menu and no extended style.
const DialogTemplate kPrivacy = {
    IDD_PRIVACY_POLICY, {0, 0, 243, 183}, WS_POPUP | WS_SYSMENU | DS_SETFONT | DS_MODALFRAME | DS_CENTER, 0,
    u"Privacy Policy", u"MS Shell Dlg", 8, kPrivacyItems};

// clang-format on

const DialogTemplate* const kTemplates[] = {&kLogin, &kPhoneAuth, &kPrivacy};

} // namespace

// Installs all three sign-in templates in one call; InstallResources calls this after the toolkit
// templates.
void InstallSigninDialogs() {
    SetDialogTemplates(kTemplates);
}
