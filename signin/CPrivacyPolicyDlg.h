#pragma once

// The privacy policy consent: a short statement, a link to the full policy and one button,
// Accept. Ends with IDOK on Accept (or Enter), IDCANCEL when closed.
#include "common/CHyperlink.h"
#include "common/CImageButton.h"
#include "common/CSkinDialog.h"
#include "res/SigninResources.h"

// The full policy, on our own web site.
extern const char16_t* const kPrivacyPolicyUrl;

class CPrivacyPolicyDlg : public CSkinDialog {
public:
    explicit CPrivacyPolicyDlg(QWidget* parent = nullptr);

    CImageButton m_btnAccept;
    CHyperlink m_linkPolicy;
    QFont m_fontTitle;
    QFont m_fontText;
    QColor m_brushWhite{Qt::white};

protected:
    BOOL OnInitDialog() override;
    QWidget* CreateControl(const DialogItem& item) override;
    CtlBrush OnCtlColor(CtlColorDC* pDC, QWidget* pWnd, UINT nCtlColor) override;
};
