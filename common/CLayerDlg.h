#pragma once

// The translucent black sheet that dims a main or login window behind a modal question: a
// borderless dialog of the same size (template 193) over its owner's top-left corner, black at
// 114/255 opacity, with the same rounded outline. With an owner it is a child of the owner, so
// it dims it whatever the desktop (no compositor needed, placed on Wayland too).
#include "common/winDC.h"
#include "platform/ui/DialogWindow.h"
#include "res/ToolkitResources.h"

#include <QRegion>

// The overlay's constant opacity, of 255.
constexpr int kLayerAlpha = 114;

class CLayerDlg : public DialogWindow {
public:
    CLayerDlg();

    // Creates the overlay modeless over owner (over the active window when none is given).
    bool Create(QWidget* owner = nullptr);

    CMemoryDC m_memDC;
    QRegion m_rgn;

protected:
    BOOL OnInitDialog() override;
    const MessageTable* GetMessageTable() const override;
    LRESULT OnEraseBkgnd(WPARAM wParam, LPARAM lParam);
};
