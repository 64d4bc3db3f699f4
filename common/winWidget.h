#pragma once

// The widgets of the skinned toolkit, one class per header; this unit gathers them.
#include "common/CHyperlink.h"
#include "common/CImageButton.h"
#include "common/CImageButtonAutoOffStyles.h"
#include "common/CImageEdit.h"
#include "common/CLayerDlg.h"
#include "common/CPictureEx.h"
#include "common/CPromptDlg.h"
#include "common/CSkinDialog.h"
