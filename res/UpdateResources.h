#pragma once

// The update prompt's dialog template 195 and its pictures and button faces. InstallResources
// installs them.
#include "platform/Types.h"

// The template's id and its controls' ids, written once: the template and the window use these names.
constexpr UINT IDD_CHECK_UPGRADE = 195;
constexpr UINT IDC_UPGRADE_TITLE = 1051;
constexpr UINT IDC_UPGRADE_PICTURE = 1052;
constexpr UINT IDC_UPGRADE_NOTE = 1053;
constexpr UINT IDC_UPGRADE_FORCE = 1054;

void InstallUpdateDialogs();
void InstallUpdatePictures();
