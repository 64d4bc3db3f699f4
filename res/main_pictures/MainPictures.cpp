// The main window's icons and pictures by resource id (drawn by MainPictureGen.cpp at build time):
// the application icon (128, several sizes), the navigation icons and the update badge by scale
// level, and the emblem, logo, clock and the two arrows by scale level.
#include "res/MainResources.h"

#include "platform/ui/ResourceTables.h"

namespace {

const char* const kIcon128[] = {":/main/icon_128_16.png", ":/main/icon_128_24.png", ":/main/icon_128_32.png",
                                ":/main/icon_128_48.png", ":/main/icon_128_64.png"};
const char* const kIcon420[] = {":/main/icon_420.png"};
const char* const kIcon421[] = {":/main/icon_421.png"};
const char* const kIcon422[] = {":/main/icon_422.png"};
const char* const kIcon423[] = {":/main/icon_423.png"};
const char* const kIcon424[] = {":/main/icon_424.png"};
const char* const kIcon425[] = {":/main/icon_425.png"};
const char* const kIcon426[] = {":/main/icon_426.png"};
const char* const kIcon427[] = {":/main/icon_427.png"};
const char* const kIcon428[] = {":/main/icon_428.png"};
const char* const kIcon429[] = {":/main/icon_429.png"};
const char* const kIcon430[] = {":/main/icon_430.png"};
const char* const kIcon431[] = {":/main/icon_431.png"};
const char* const kIcon432[] = {":/main/icon_432.png"};
const char* const kIcon433[] = {":/main/icon_433.png"};

const IconEntry kIcons[] = {
    {128, kIcon128}, {420, kIcon420}, {421, kIcon421}, {422, kIcon422}, {423, kIcon423},
    {424, kIcon424}, {425, kIcon425}, {426, kIcon426}, {427, kIcon427}, {428, kIcon428},
    {429, kIcon429}, {430, kIcon430}, {431, kIcon431}, {432, kIcon432}, {433, kIcon433},
};

const PictureEntry kPictures[] = {
    {400, ":/main/picture_400.png"}, {401, ":/main/picture_401.png"}, {402, ":/main/picture_402.png"},
    {403, ":/main/picture_403.png"}, {404, ":/main/picture_404.png"}, {405, ":/main/picture_405.png"},
    {406, ":/main/picture_406.png"}, {407, ":/main/picture_407.png"}, {408, ":/main/picture_408.png"},
    {409, ":/main/picture_409.png"}, {410, ":/main/picture_410.png"}, {411, ":/main/picture_411.png"},
    {412, ":/main/picture_412.png"}, {413, ":/main/picture_413.png"}, {414, ":/main/picture_414.png"},
};

} // namespace

void InstallMainPictures() {
    SetIconTable(kIcons);
    SetPictureTable(kPictures);
}
