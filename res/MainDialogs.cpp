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
    {1002, ControlKind::Picture, {40, 24, 20, 20}, kChild | SS_BITMAP | SS_REALSIZEIMAGE, u""},
    {1001, ControlKind::Static, {34, 61, 50, 10}, kChild | SS_CENTER, u""},
    {1003, ControlKind::Button, {0, 94, 114, 29}, kButton, u"Home"},
    {1005, ControlKind::Button, {0, 123, 114, 29}, kButton, u"Setting"},
    {1006, ControlKind::Button, {0, 152, 114, 29}, kButton, u"Log"},
    {1007, ControlKind::Button, {0, 181, 114, 29}, kButton, u"Sign out"},
    // Home.
    {1000, ControlKind::Picture, {154, 28, 15, 13}, kChild | SS_BITMAP | SS_REALSIZEIMAGE, u""},
    {1008, ControlKind::Static, {129, 91, 45, 17}, kChild | SS_RIGHT, u"0"},
    {1009, ControlKind::Static, {179, 92, 25, 11}, kChild | SS_LEFT, u"Kbps"},
    {1011, ControlKind::Static, {210, 91, 45, 17}, kChild | SS_RIGHT, u"0"},
    {1012, ControlKind::Static, {261, 92, 25, 11}, kChild | SS_LEFT, u"Kbps"},
    {1013, ControlKind::Picture, {179, 103, 15, 13}, kChild | SS_BITMAP | SS_REALSIZEIMAGE, u""},
    {1014, ControlKind::Picture, {261, 103, 15, 13}, kChild | SS_BITMAP | SS_REALSIZEIMAGE, u""},
    {1010, ControlKind::Button, {315, 100, 59, 19}, kButton, u"Connect"},
    {1045, ControlKind::Picture, {186, 130, 20, 20}, kHidden | SS_BITMAP | SS_REALSIZEIMAGE, u""},
    {1046, ControlKind::Static, {202, 130, 62, 10}, kHidden | SS_LEFT, u"00:00:00"},
    {1015, ControlKind::Picture, {114, 147, 284, 82}, kHidden | SS_BITMAP, u""},
    {1047, ControlKind::Picture, {114, 147, 284, 82}, kHidden | SS_BITMAP, u""},
    // Setting, Log and About share the title.
    {1016, ControlKind::Static, {124, 8, 78, 12}, kChild | SS_LEFT, u""},
    // Setting.
    {1019, ControlKind::Static, {181, 49, 70, 12}, kChild | SS_LEFT, u"Old Password"},
    {1020, ControlKind::Static, {181, 85, 70, 12}, kChild | SS_LEFT, u"New Password"},
    {1021, ControlKind::Static, {182, 122, 100, 12}, kChild | SS_LEFT, u"Confirm Password"},
    {1022, ControlKind::Edit, {181, 62, 147, 17}, kChild | WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL, u""},
    {1023, ControlKind::Edit, {181, 98, 147, 17}, kChild | WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL, u""},
    {1024, ControlKind::Edit, {181, 135, 147, 17}, kChild | WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL, u""},
    {1025, ControlKind::Button, {180, 169, 149, 19}, kButton, u"Save Changes"},
    // Log.
    {1040, ControlKind::ListBox, {125, 39, 265, 183}, kChild | WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | LBS_NOINTEGRALHEIGHT, u""},
    // About (the window sets the tops of these by whether an update is known).
    {1026, ControlKind::Picture, {153, 60, 20, 20}, kChild | SS_BITMAP | SS_REALSIZEIMAGE, u""},
    {1027, ControlKind::Static, {181, 81, 76, 10}, kChild | SS_LEFT, u"Version"},
    {1028, ControlKind::Static, {181, 116, 105, 15}, kChild | SS_LEFT, u""},
    {1029, ControlKind::Static, {181, 131, 212, 10}, kChild | SS_LEFT, u""},
    {1055, ControlKind::Button, {181, 108, 150, 14}, kHidden | WS_TABSTOP | BS_OWNERDRAW, u""},
    {1062, ControlKind::Picture, {181, 150, 20, 20}, kHidden | SS_BITMAP, u""},
    {1060, ControlKind::Custom, {190, 150, 60, 14}, kHidden | WS_TABSTOP, u"Privacy Policy"},
    // Every page: the notice bar.
    {1043, ControlKind::Button, {113, 7, 174, 20}, kChild | WS_DISABLED | BS_OWNERDRAW, u""},
};

const DialogTemplate kMain = {102, {0, 0, 400, 231}, WS_POPUP | WS_SYSMENU | WS_CLIPCHILDREN | DS_SETFONT,
                              WS_EX_APPWINDOW, u"Quorvane", u"MS Shell Dlg", 8, kMainItems};
// clang-format on

const DialogTemplate* const kTemplates[] = {&kMain};

} // namespace

void InstallMainDialogs() {
    SetDialogTemplates(kTemplates);
}
