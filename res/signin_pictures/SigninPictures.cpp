// The sign-in windows' icons and pictures by resource id (drawn by SigninPictureGen.cpp at build
// time): the edit boxes' icons and the logo of the login window, the code box's icon of the SMS
// verification, and the picture of the privacy consent, each in its three scale levels.
#include "res/SigninResources.h"

#include "platform/ui/ResourceTables.h"

namespace {

// Each icon id comes in the one size of its scale level.
const char* const kIcon183[] = {":/signin/icon_183.png"};
const char* const kIcon257[] = {":/signin/icon_257.png"};
const char* const kIcon259[] = {":/signin/icon_259.png"};
const char* const kIcon275[] = {":/signin/icon_275.png"};
const char* const kIcon267[] = {":/signin/icon_267.png"};
const char* const kIcon269[] = {":/signin/icon_269.png"};
const char* const kIcon180[] = {":/signin/icon_180.png"};
const char* const kIcon264[] = {":/signin/icon_264.png"};
const char* const kIcon262[] = {":/signin/icon_262.png"};
const char* const kIcon315[] = {":/signin/icon_315.png"};
const char* const kIcon317[] = {":/signin/icon_317.png"};
const char* const kIcon316[] = {":/signin/icon_316.png"};

const IconEntry kIcons[] = {
    {183, kIcon183}, {257, kIcon257}, {259, kIcon259}, {275, kIcon275}, {267, kIcon267}, {269, kIcon269},
    {180, kIcon180}, {264, kIcon264}, {262, kIcon262}, {315, kIcon315}, {317, kIcon317}, {316, kIcon316},
};

const PictureEntry kPictures[] = {
    {240, ":/signin/picture_240.png"}, {217, ":/signin/picture_217.png"}, {216, ":/signin/picture_216.png"},
    {305, ":/signin/picture_305.png"}, {307, ":/signin/picture_307.png"}, {306, ":/signin/picture_306.png"},
};

} // namespace

void InstallSigninPictures() {
    SetIconTable(kIcons);
    SetPictureTable(kPictures);
}
