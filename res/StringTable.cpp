// The string table of the program. Each subsystem keeps its entries in a file of its own under
// strings/, so the table reads by subsystem; ids are unique across all of them.
#include "res/MainResources.h"
#include "res/Resources.h"
#include "res/SigninResources.h"
#include "res/ToolkitResources.h"
#include "res/UpdateResources.h"

#include "platform/ui/StringTable.h"

namespace {
const StringEntry kStrings[] = {
#include "res/strings/common.inc"
#include "res/strings/mainwnd.inc"
#include "res/strings/net.inc"
#include "res/strings/platform.inc"
#include "res/strings/signin.inc"
#include "res/strings/tray.inc"
};
} // namespace

void InstallResources() {
    SetStringTable(kStrings, static_cast<int>(sizeof(kStrings) / sizeof(kStrings[0])));
    InstallToolkitPictures();
    InstallToolkitDialogs();
    InstallSigninDialogs();
    InstallSigninPictures();
    InstallMainDialogs();
    InstallMainPictures();
    InstallUpdateDialogs();
    InstallUpdatePictures();
    InstallMenus();
}
