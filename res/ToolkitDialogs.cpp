// The toolkit's dialog templates: 191, the sign-out confirmation, and 193, the overlay that dims
// the main or login window (the same size as theirs, no controls, placed at its owner's top left).
#include "res/ToolkitResources.h"

#include "platform/ui/DialogTemplate.h"
#include "platform/ui/WindowStyles.h"

namespace {

// One control per line, as the templates read. Both buttons of the confirmation are tab stops, so
// it can be answered from the keyboard.
// clang-format off
const DialogItem kPromptItems[] = {
    {1, ControlKind::Button, {74, 65, 50, 19}, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, u""},
    {2, ControlKind::Button, {133, 65, 50, 19}, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, u""},
    {IDC_PROMPT_TEXT, ControlKind::Static, {14, 38, 148, 17}, WS_CHILD | WS_VISIBLE | SS_LEFT, u"Do you want to sign out ?"},
};

const DialogTemplate kPrompt = {
    IDD_PROMPT, {0, 0, 196, 89}, WS_POPUP | DS_SETFONT | DS_MODALFRAME | DS_CENTER, 0, u"Sign out", u"MS Shell Dlg", 8,
    kPromptItems};

const DialogTemplate kLayer = {IDD_LAYER, {0, 0, 400, 231}, WS_POPUP | DS_SETFONT, 0, u"", u"MS Shell Dlg", 8, {}};

// clang-format on

const DialogTemplate* const kTemplates[] = {&kPrompt, &kLayer};

} // namespace

void InstallToolkitDialogs() {
    SetDialogTemplates(kTemplates);
}
