// The program's menu resources: menu 190, the notification-area menu, whose first pop-up holds
// "Open" (its text is replaced with "Open Quorvane" when it is shown) and "Exit".
#include "res/Resources.h"

#include "platform/ui/MenuTemplate.h"

namespace {

const MenuItemTemplate kTrayItems[] = {
    {32774, u"Open", MF_STRING, {}},
    {32775, u"Exit", MF_STRING, {}},
};
const MenuItemTemplate kTrayBar[] = {{0, u"Tray", MF_POPUP, kTrayItems}};
const MenuTemplate kMenu190 = {190, kTrayBar};
const MenuTemplate* const kMenus[] = {&kMenu190};

} // namespace

void InstallMenus() {
    SetMenuTemplates(kMenus);
}
