#pragma once

// The new-version prompt: the picture, "Discover A New Version V<version>", the release note and
// "Later" and "Upgrade" (or one wide "Upgrade" for a mandatory version). Ends with IDOK when the
// user chose to upgrade, IDCANCEL for "Later", Alt+F4 or an end from outside; never by Enter or
// Escape.
#include "common/CImageButton.h"
#include "common/CSkinDialog.h"
#include "res/UpdateResources.h"
#include "update/UpgradeCheck.h"

class CCheckUpgradeDlg : public CSkinDialog {
public:
    explicit CCheckUpgradeDlg(CUpgradeInfo info);

    CUpgradeInfo m_info;
    QString m_strNewVersion;
    CImageButton m_btnLater;   // 2
    CImageButton m_btnUpgrade; // 1
    CImageButton m_btnForce;   // 1054
    QFont m_fontButton;
    QFont m_fontTitle;
    QFont m_fontNote;
    QColor m_brushWhite{255, 255, 255};

    // True for a key press the dialog swallows (Enter and Escape).
    bool PreTranslateMessage(UINT message, WPARAM key) const;

protected:
    BOOL OnInitDialog() override;
    const MessageTable* GetMessageTable() const override;
    QWidget* CreateControl(const DialogItem& item) override;
    CtlBrush OnCtlColor(CtlColorDC* pDC, QWidget* pWnd, UINT nCtlColor) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

    void OnUpgrade();
    void OnLater();
    void OnClose();
    void OnPaint();

private:
    void DoDataExchange();
};
