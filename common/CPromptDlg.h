#pragma once

// The sign-out confirmation: a skinned dialog in the titled layout with the title "Sign out",
// the question "Do you want to sign out ?" and the buttons "Confirm" (IDOK) and "Cancel"
// (IDCANCEL, like the caption close button), above a thin separator line.
#include "common/CImageButton.h"
#include "common/CSkinDialog.h"
#include "res/ToolkitResources.h"

#include <QColor>
#include <QPen>

class CPromptDlg : public CSkinDialog {
public:
    explicit CPromptDlg(QWidget* parent = nullptr);

    QColor m_hbrWhite;
    CImageButton m_btnOK;
    CImageButton m_btnCancel;
    QPen m_penLine;

    // The separator line's y: trunc(trunc(40 * scaleY) * 2.4).
    int LineY() const;

protected:
    BOOL OnInitDialog() override;
    const MessageTable* GetMessageTable() const override;
    QWidget* CreateControl(const DialogItem& item) override;
    CtlBrush OnCtlColor(CtlColorDC* pDC, QWidget* pWnd, UINT nCtlColor) override;
    void OnPaint();
};
