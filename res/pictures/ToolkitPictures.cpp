// The toolkit's icons and pictures by resource id (drawn by PictureGen.cpp at build time).
#include "res/ToolkitResources.h"

#include "platform/ui/ResourceTables.h"

namespace {

// clang-format off
// One file per icon id: each id comes in the one size of its scale level.
#define QV_ICON(id)                                                                                                \
    const char* const kIcon##id[] = {":/toolkit/icon_" #id ".png"};
// QV_ICON defines the path array kIcon##id, and QV_ENTRY refers to that name, so each id listed in
// kIcons needs a matching QV_ICON line above it or the table will not compile.
#define QV_ENTRY(id) {id, kIcon##id},

// These are 48 ids. The first 36 are PictureGen's four caption sets, each with three scale levels
// and three states (normal, hover, pressed). The last 12 are its error, warning, info and success
// notices, each with three levels.
QV_ICON(138) QV_ICON(139) QV_ICON(140) QV_ICON(218) QV_ICON(220) QV_ICON(222) QV_ICON(219) QV_ICON(221) QV_ICON(223)
QV_ICON(132) QV_ICON(133) QV_ICON(134) QV_ICON(237) QV_ICON(238) QV_ICON(239) QV_ICON(233) QV_ICON(234) QV_ICON(236)
QV_ICON(156) QV_ICON(157) QV_ICON(158) QV_ICON(230) QV_ICON(231) QV_ICON(232) QV_ICON(227) QV_ICON(228) QV_ICON(229)
QV_ICON(250) QV_ICON(260) QV_ICON(270) QV_ICON(243) QV_ICON(244) QV_ICON(245) QV_ICON(240) QV_ICON(241) QV_ICON(242)
QV_ICON(185) QV_ICON(292) QV_ICON(291) QV_ICON(189) QV_ICON(294) QV_ICON(293)
QV_ICON(186) QV_ICON(296) QV_ICON(295) QV_ICON(188) QV_ICON(290) QV_ICON(289)

const IconEntry kIcons[] = {
    QV_ENTRY(138) QV_ENTRY(139) QV_ENTRY(140) QV_ENTRY(218) QV_ENTRY(220) QV_ENTRY(222) QV_ENTRY(219) QV_ENTRY(221)
    QV_ENTRY(223) QV_ENTRY(132) QV_ENTRY(133) QV_ENTRY(134) QV_ENTRY(237) QV_ENTRY(238) QV_ENTRY(239) QV_ENTRY(233)
    QV_ENTRY(234) QV_ENTRY(236) QV_ENTRY(156) QV_ENTRY(157) QV_ENTRY(158) QV_ENTRY(230) QV_ENTRY(231) QV_ENTRY(232)
    QV_ENTRY(227) QV_ENTRY(228) QV_ENTRY(229) QV_ENTRY(250) QV_ENTRY(260) QV_ENTRY(270) QV_ENTRY(243) QV_ENTRY(244)
    QV_ENTRY(245) QV_ENTRY(240) QV_ENTRY(241) QV_ENTRY(242) QV_ENTRY(185) QV_ENTRY(292) QV_ENTRY(291) QV_ENTRY(189)
    QV_ENTRY(294) QV_ENTRY(293) QV_ENTRY(186) QV_ENTRY(296) QV_ENTRY(295) QV_ENTRY(188) QV_ENTRY(290) QV_ENTRY(289)
};

#undef QV_ICON
#undef QV_ENTRY
// clang-format on

const PictureEntry kPictures[] = {
    {146, ":/toolkit/picture_146.png"},
};

} // namespace

void InstallToolkitPictures() {
    // Each path ends in the file name PictureGen writes for that id (icon_<id>.png), so an id
    // changed in one place must also change in the other.
    SetIconTable(kIcons);
    // Picture 146 is the 1 by 38 separator gradient drawn between the caption buttons.
    SetPictureTable(kPictures);
}
