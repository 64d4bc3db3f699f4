// The update prompt's dialog template 195: the picture, the title, the release note, "Later" and
// "Upgrade", and the wide "Upgrade" of a mandatory version.
#include "res/UpdateResources.h"

#include "platform/ui/DialogTemplate.h"
#include "platform/ui/WindowStyles.h"

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

const DialogItem kCheckUpgradeItems[] = {
    {1052, ControlKind::Picture, {43, 11, 39, 42}, kChild | SS_BITMAP | SS_CENTERIMAGE, u""},
    {1051, ControlKind::Static, {3, 60, 121, 8}, kChild | SS_CENTER, u"New Version"},
    {1053, ControlKind::Static, {13, 81, 102, 40}, kChild | SS_LEFT, u""},
    {2, ControlKind::Button, {12, 132, 44, 15}, kChild | WS_TABSTOP | BS_OWNERDRAW, u"Later"},
    {1, ControlKind::Button, {72, 132, 42, 15}, kChild | WS_TABSTOP | BS_OWNERDRAW, u"Upgrade"},
    {1054, ControlKind::Button, {37, 133, 50, 14}, kChild | WS_TABSTOP | BS_OWNERDRAW, u"Upgrade"},
};

const DialogTemplate kCheckUpgrade = {
    195, {0, 0, 127, 156},  WS_POPUP | WS_SYSMENU | DS_SETFONT, 0, u"", u"MS Shell Dlg",
    8,   kCheckUpgradeItems};

const DialogTemplate* const kTemplates[] = {&kCheckUpgrade};

} // namespace

void InstallUpdateDialogs() {
    SetDialogTemplates(kTemplates);
}
