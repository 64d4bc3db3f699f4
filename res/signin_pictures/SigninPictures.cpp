// The sign-in windows' icons and pictures by resource id (drawn by SigninPictureGen.cpp at build
// time): the edit boxes' icons and the logo of the login window, the code box's icon of the SMS
// verification, and the picture of the privacy consent, each in its three scale levels.
#include "res/SigninResources.h"

#include "platform/ResourceTables.h"

namespace {

#define QV_ICON(id) const char* const kIcon##id[] = {":/signin/icon_" #id ".png"};
#define QV_ENTRY(id) {id, kIcon##id},

QV_ICON(183) QV_ICON(257) QV_ICON(259) QV_ICON(275) QV_ICON(267) QV_ICON(269)
QV_ICON(180) QV_ICON(264) QV_ICON(262) QV_ICON(315) QV_ICON(317) QV_ICON(316)

const IconEntry kIcons[] = {
    QV_ENTRY(183) QV_ENTRY(257) QV_ENTRY(259) QV_ENTRY(275) QV_ENTRY(267) QV_ENTRY(269)
    QV_ENTRY(180) QV_ENTRY(264) QV_ENTRY(262) QV_ENTRY(315) QV_ENTRY(317) QV_ENTRY(316)
};

#undef QV_ICON
#undef QV_ENTRY

const PictureEntry kPictures[] = {
    {240, ":/signin/picture_240.png"}, {217, ":/signin/picture_217.png"}, {216, ":/signin/picture_216.png"},
    {305, ":/signin/picture_305.png"}, {307, ":/signin/picture_307.png"}, {306, ":/signin/picture_306.png"},
};

} // namespace

void InstallSigninPictures() {
    SetIconTable(kIcons);
    SetPictureTable(kPictures);
}
