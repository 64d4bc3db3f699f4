#pragma once

// The skinned toolkit's resources: its icons and pictures, and its dialog templates 191 (the
// sign-out confirmation) and 193 (the overlay). InstallResources installs them.
#include "platform/Types.h"

// The templates' ids and their controls' ids, written once: the templates and the windows use
// these names.
constexpr UINT IDD_PROMPT = 191;
constexpr UINT IDC_PROMPT_TEXT = 1049;
constexpr UINT IDD_LAYER = 193;

void InstallToolkitPictures();
void InstallToolkitDialogs();
