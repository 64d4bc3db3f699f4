#pragma once

// The SMS verification: shows the account's phone number partly masked, requests a code with a
// 60-second lock on the Send button, and verifies the code with the credentials. Ends with IDOK
// once a token is stored, IDCANCEL when closed. Enter presses the verify button.
#include "common/CImageButton.h"
#include "common/CImageButtonAutoOffStyles.h"
#include "common/CImageEdit.h"
#include "common/CSkinDialog.h"
#include "res/SigninResources.h"
#include "signin/SmsInfo.h"

class CDlgPhoneAuth : public CSkinDialog {
public:
    CDlgPhoneAuth(const QString& phoneNumber, const QString& userName, const QString& customerId,
                  const QString& password, QWidget* parent);

    QString m_strPhoneNumber;
    QString m_strUsername;
    QString m_strCustomerId;
    QString m_strPassword;
    QString m_strCode;

    CImageButton m_btnSend;
    CImageButton m_btnVerify;
    CImageEdit m_editCode;
    CImageButtonAutoOffStyles m_btnMessage;
    QFont m_fontTitle;
    QFont m_fontBody;
    QColor m_brushWhite{Qt::white};
    int m_nCountdown = 60;
    SMS_INFO m_smsInfo;

protected:
    BOOL OnInitDialog() override;
    const MessageTable* GetMessageTable() const override;
    QWidget* CreateControl(const DialogItem& item) override;
    CtlBrush OnCtlColor(CtlColorDC* pDC, QWidget* pWnd, UINT nCtlColor) override;
    // Enter arrives as IDOK; no control carries that id here, and ending the dialog with OK
    // would read as a completed verification, so Enter presses the verify button instead.
    void OnOK() override;

    void OnSend();
    void OnVerify();
    LRESULT OnSendResult(WPARAM wParam, LPARAM lParam);
    LRESULT OnVerifyResult(WPARAM wParam, LPARAM lParam);
    void OnTimer(UINT_PTR id);

private:
    void ShowError(const QString& text);
    void UnlockSend();
};
