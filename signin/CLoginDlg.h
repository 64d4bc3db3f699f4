#pragma once

// The login window: collects the customer ID, user name and password, signs in automatically
// when all three are stored, runs the authentication worker and turns its outcome into a text
// or into success (IDOK, after storing the values), opens the SMS verification when the account
// asks for it, and asks for the privacy consent once.
#include "common/CImageButton.h"
#include "common/CImageButtonAutoOffStyles.h"
#include "common/CImageEdit.h"
#include "common/CSkinDialog.h"
#include "platform/time/WorkerThread.h"
#include "res/SigninResources.h"
#include "signin/LoginInfo.h"
#include "update/UpgradeCheck.h"

#include <QPen>

#include <memory>
#include <mutex>

// How long after opening the login window asks for the privacy consent.
constexpr UINT kPrivacyConsentDelayMs = 200;

class CLoginDlg : public CSkinDialog {
public:
    explicit CLoginDlg(QWidget* parent = nullptr);

    // Shared with the authentication worker; a worker that outlives the window keeps it alive.
    std::shared_ptr<LOGIN_INFO> m_pLoginInfo;
    CImageButton m_btnLogin;
    CImageEdit m_editCustomerId;
    CImageEdit m_editUsername;
    CImageEdit m_editPassword;
    CImageButtonAutoOffStyles m_btnMessage;
    QFont m_fontEdit;
    QPen m_penLine;
    QColor m_brushGreen{109, 188, 101};
    QColor m_brushPale{245, 250, 255};
    QString m_strPhoneNumber;
    std::shared_ptr<WorkerThread> m_pThread;
    // The update check offered while the user types the credentials.
    CUpgradeCheckParam m_upgradeParam;
    std::shared_ptr<WorkerThread> m_pUpgradeThread;
    // The install step's worker after "Upgrade", until its WM_INSTALL_RESULT.
    std::shared_ptr<WorkerThread> m_pInstallThread;
    // Started by sign-out ("-logout" in any spelling on the command line): this copy never signs
    // in by itself, even when the old copy could not forget the password.
    bool m_bStartedBySignOut = false;

    // True while a sign-in worker runs (the Login button is disabled).
    bool IsBusy() const { return m_bBusy; }

protected:
    BOOL OnInitDialog() override;
    const MessageTable* GetMessageTable() const override;
    QWidget* CreateControl(const DialogItem& item) override;
    CtlBrush OnCtlColor(CtlColorDC* pDC, QWidget* pWnd, UINT nCtlColor) override;

    void OnLogin();
    LRESULT OnAuthResult(WPARAM wParam, LPARAM lParam);
    LRESULT OnDiscoveryFailed(WPARAM wParam, LPARAM lParam);
    LRESULT OnNeedSms(WPARAM wParam, LPARAM lParam);
    LRESULT OnStoredSecrets(WPARAM wParam, LPARAM lParam);
    LRESULT OnActivateInstance(WPARAM wParam, LPARAM lParam);
    LRESULT OnNewVersion(WPARAM wParam, LPARAM lParam);
    LRESULT OnInstallResult(WPARAM wParam, LPARAM lParam);
    // Offers g_upgradeInfo and starts the install step when the user chose to upgrade.
    void OfferUpgrade();
    void OnTimer(UINT_PTR id);
    void OnDestroy();
    void OnPaint();

private:
    // The stored password and token as the reading worker found them, for WM_STORED_SECRETS.
    struct StoredSecrets {
        std::mutex mutex;
        QString password;
        QString token;
    };

    // Reads the stored password and token into the login information: at once from the settings
    // file; on a worker, reporting with WM_STORED_SECRETS, while they may come from the keyring
    // (or the start is still choosing where they are kept). True when the worker reads them.
    bool ReadStoredSecrets();
    void EnterBusy();
    void LeaveBusy();
    bool StartAuthWorker();
    // What the window does once the consent is settled: the automatic sign-in when all three
    // values are stored.
    void ContinueStart();
    void ShowError(const QString& text);
    void StartUpgradeCheckIfOffered();

    bool m_bBusy = false;
    bool m_bConsentPending = false;
    // Until WM_STORED_SECRETS: nothing signs in, automatically or by Login.
    bool m_bSecretsPending = false;
    std::shared_ptr<StoredSecrets> m_pStoredSecrets;
    std::shared_ptr<WorkerThread> m_pSecretsThread;
};
