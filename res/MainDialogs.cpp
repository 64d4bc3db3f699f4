// The main window's dialog template 102: the green column with the emblem, the user name and the
// navigation buttons, and the controls of the four pages (Home, Setting, Log, About) at the right.
// The window shows one page's group at a time; the template lists them all.
#include "res/MainResources.h"

#include "platform/ui/DialogTemplate.h"
#include "platform/ui/WindowStyles.h"

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kHidden = WS_CHILD | NOT_VISIBLE;
constexpr DWORD kButton = kChild | WS_TABSTOP | BS_OWNERDRAW;

// One control per line, as the template reads.
// clang-format off
const DialogItem kMainItems[] = {
    // The column.
    {IDC_MAIN_EMBLEM, ControlKind::Picture, {40, 24, 20, 20}, kChild | SS_BITMAP | SS_REALSIZEIMAGE, u""},
    {IDC_MAIN_USER, ControlKind::Static, {34, 61, 50, 10}, kChild | SS_CENTER, u""},
    {IDC_NAV_HOME, ControlKind::Button, {0, 94, 114, 29}, kButton, u"Home"},
    {IDC_NAV_SETTING, ControlKind::Button, {0, 123, 114, 29}, kButton, u"Setting"},
    {IDC_NAV_LOG, ControlKind::Button, {0, 152, 114, 29}, kButton, u"Log"},
    {IDC_NAV_SIGN_OUT, ControlKind::Button, {0, 181, 114, 29}, kButton, u"Sign out"},
    // Home.
    {IDC_MAIN_LOGO, ControlKind::Picture, {154, 28, 15, 13}, kChild | SS_BITMAP | SS_REALSIZEIMAGE, u""},
    {IDC_RECV_RATE, ControlKind::Static, {129, 91, 45, 17}, kChild | SS_RIGHT, u"0"},
    {IDC_RECV_UNIT, ControlKind::Static, {179, 92, 25, 11}, kChild | SS_LEFT, u"Kbps"},
    {IDC_SEND_RATE, ControlKind::Static, {210, 91, 45, 17}, kChild | SS_RIGHT, u"0"},
    {IDC_SEND_UNIT, ControlKind::Static, {261, 92, 25, 11}, kChild | SS_LEFT, u"Kbps"},
    {IDC_RECV_ARROW, ControlKind::Picture, {179, 103, 15, 13}, kChild | SS_BITMAP | SS_REALSIZEIMAGE, u""},
    {IDC_SEND_ARROW, ControlKind::Picture, {261, 103, 15, 13}, kChild | SS_BITMAP | SS_REALSIZEIMAGE, u""},
    {IDC_CONNECT, ControlKind::Button, {315, 100, 59, 19}, kButton, u"Connect"},
    {IDC_CLOCK, ControlKind::Picture, {186, 130, 20, 20}, kHidden | SS_BITMAP | SS_REALSIZEIMAGE, u""},
    {IDC_CHRONOMETER, ControlKind::Static, {202, 130, 62, 10}, kHidden | SS_LEFT, u"00:00:00"},
    {IDC_HOME_PICTURE, ControlKind::Picture, {114, 147, 284, 82}, kHidden | SS_BITMAP, u""},
    {IDC_HOME_ANIMATION, ControlKind::Picture, {114, 147, 284, 82}, kHidden | SS_BITMAP, u""},
    // Setting, Log and About share the title.
    {IDC_PAGE_TITLE, ControlKind::Static, {124, 8, 78, 12}, kChild | SS_LEFT, u""},
    // Setting.
    {IDC_OLD_PASSWORD_LABEL, ControlKind::Static, {181, 49, 70, 12}, kChild | SS_LEFT, u"Old Password"},
    {IDC_NEW_PASSWORD_LABEL, ControlKind::Static, {181, 85, 70, 12}, kChild | SS_LEFT, u"New Password"},
    {IDC_CONFIRM_PASSWORD_LABEL, ControlKind::Static, {182, 122, 100, 12}, kChild | SS_LEFT, u"Confirm Password"},
    {IDC_OLD_PASSWORD, ControlKind::Edit, {181, 62, 147, 17}, kChild | WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL, u""},
    {IDC_NEW_PASSWORD, ControlKind::Edit, {181, 98, 147, 17}, kChild | WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL, u""},
    {IDC_CONFIRM_PASSWORD, ControlKind::Edit, {181, 135, 147, 17}, kChild | WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL, u""},
    {IDC_SAVE_PASSWORD, ControlKind::Button, {180, 169, 149, 19}, kButton, u"Save Changes"},
    // Log.
    {IDC_LOG_LIST, ControlKind::ListBox, {125, 39, 265, 183}, kChild | WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | LBS_NOINTEGRALHEIGHT, u""},
    // About (the window sets the tops of these by whether an update is known).
    {IDC_ABOUT_LOGO, ControlKind::Picture, {153, 60, 20, 20}, kChild | SS_BITMAP | SS_REALSIZEIMAGE, u""},
    {IDC_VERSION, ControlKind::Static, {181, 81, 76, 10}, kChild | SS_LEFT, u"Version"},
    {IDC_COMPANY, ControlKind::Static, {181, 116, 105, 15}, kChild | SS_LEFT, u""},
    {IDC_COPYRIGHT, ControlKind::Static, {181, 131, 212, 10}, kChild | SS_LEFT, u""},
    {IDC_NEW_VERSION, ControlKind::Button, {181, 108, 150, 14}, kHidden | WS_TABSTOP | BS_OWNERDRAW, u""},
    {IDC_MAIN_PRIVACY_PICTURE, ControlKind::Picture, {181, 150, 20, 20}, kHidden | SS_BITMAP, u""},
    {IDC_MAIN_PRIVACY_LINK, ControlKind::Custom, {190, 150, 60, 14}, kHidden | WS_TABSTOP, u"Privacy Policy"},
    // Every page: the notice bar.
    {IDC_MAIN_MESSAGE, ControlKind::Button, {113, 7, 174, 20}, kChild | WS_DISABLED | BS_OWNERDRAW, u""},
};

const DialogTemplate kMain = {IDD_MAIN, {0, 0, 400, 231}, WS_POPUP | WS_SYSMENU | WS_CLIPCHILDREN | DS_SETFONT,
                              WS_EX_APPWINDOW, u"Quorvane", u"MS Shell Dlg", 8, kMainItems};
// clang-format on

const DialogTemplate* const kTemplates[] = {&kMain};

} // namespace

void InstallMainDialogs() {
    SetDialogTemplates(kTemplates);
}
