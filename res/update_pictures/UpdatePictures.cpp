// The update prompt's picture (one per scale level) and the faces of its three buttons, each in
// its three scale levels (drawn by UpdatePictureGen.cpp at build time).
#include "res/UpdateResources.h"

#include "platform/ui/ResourceTables.h"

namespace {

const char* const kIcon200[] = {":/update/icon_200.png"};
const char* const kIcon274[] = {":/update/icon_274.png"};
const char* const kIcon207[] = {":/update/icon_207.png"};
const char* const kIcon201[] = {":/update/icon_201.png"};
const char* const kIcon277[] = {":/update/icon_277.png"};
const char* const kIcon276[] = {":/update/icon_276.png"};
const char* const kIcon202[] = {":/update/icon_202.png"};
const char* const kIcon279[] = {":/update/icon_279.png"};
const char* const kIcon281[] = {":/update/icon_281.png"};

const IconEntry kIcons[] = {
    {200, kIcon200}, {274, kIcon274}, {207, kIcon207}, {201, kIcon201}, {277, kIcon277},
    {276, kIcon276}, {202, kIcon202}, {279, kIcon279}, {281, kIcon281},
};

const PictureEntry kPictures[] = {
    {197, ":/update/picture_197.png"},
    {284, ":/update/picture_284.png"},
    {204, ":/update/picture_204.png"},
};

} // namespace

void InstallUpdatePictures() {
    SetIconTable(kIcons);
    SetPictureTable(kPictures);
}
