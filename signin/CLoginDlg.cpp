#include "signin/CLoginDlg.h"

#include "common/DrawContext.h"
#include "common/ScaleLevel.h"
#include "common/winImage.h"
#include "core/Log.h"
#include "core/SecretSettings.h"
#include "net/OutcomeDelivery.h"
#include "net/ResultText.h"
#include "net/ServiceStrings.h"
#include "platform/files/Profile.h"
#include "platform/ui/Messages.h"
#include "platform/ui/StringTable.h"
#include "res/AppMessages.h"
#include "signin/AuthThread.h"
#include "signin/CDlgPhoneAuth.h"
#include "signin/CPrivacyPolicyDlg.h"
#include "signin/Discovery.h"
#include "signin/SigninMessages.h"
#include "signin/SigninStrings.h"
#include "update/UpgradePrompt.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>

#include <climits>
#include <utility>

namespace {
const QString kSettings = QStringLiteral("Settings");
const QColor kGreen(109, 188, 101);
const QColor kBusyText(178, 184, 187);
// Icons and the logo by scale level 0, 1, 2.
const UINT kCustomerIdIcon[3] = {183, 257, 259};
const UINT kUsernameIcon[3] = {275, 267, 269};
const UINT kPasswordIcon[3] = {180, 264, 262};
const UINT kLogo[3] = {240, 217, 216};

QString Setting(const char* name) {
    return GetProfileString(kSettings, QString::fromLatin1(name), QString());
}

// The box's value, or the empty text while it shows its cue.
QString BoxValue(const CImageEdit& edit) {
    return edit.m_bShowingCue ? QString() : edit.text();
}
} // namespace

CLoginDlg::CLoginDlg(QWidget* parent)
    : CSkinDialog(IDD_LOGIN, SKIN_LAYOUT_BANNER, SKIN_CLOSE_WHITE | SKIN_ICON, parent),
      m_pLoginInfo(std::make_shared<LOGIN_INFO>()),
      m_bStartedBySignOut(QCoreApplication::arguments().mid(1).join(u' ').contains(QStringLiteral("logout"),
                                                                                   Qt::CaseInsensitive)) {}

const MessageTable* CLoginDlg::GetMessageTable() const {
    static const MessageTable table(
        CSkinDialog::GetMessageTable(),
        {
            OnCommand(IDOK, &CLoginDlg::OnLogin),
            OnMessage(WM_AUTH_RESULT, &CLoginDlg::OnAuthResult),
            OnMessage(WM_DISCOVERY_FAILED, &CLoginDlg::OnDiscoveryFailed),
            OnMessage(WM_NEED_SMS, &CLoginDlg::OnNeedSms),
            OnMessage(WM_STORED_SECRETS, &CLoginDlg::OnStoredSecrets),
            OnRegisteredMessage(&WM_ACTIVATE_INSTANCE, &CLoginDlg::OnActivateInstance),
            OnMessage(WM_NEW_VERSION, &CLoginDlg::OnNewVersion),
            OnMessage(WM_INSTALL_RESULT, &CLoginDlg::OnInstallResult),
            OnTimerMessage(&CLoginDlg::OnTimer),
            OnMessage(WM_DESTROY, &CLoginDlg::OnDestroy),
            OnMessage(WM_PAINT, &CLoginDlg::OnPaint),
        });
    return &table;
}

QWidget* CLoginDlg::CreateControl(const DialogItem& item) {
    switch (item.id) {
    case IDOK:
        return &m_btnLogin;
    case IDC_LOGIN_CUSTOMER_ID:
        return &m_editCustomerId;
    case IDC_LOGIN_USERNAME:
        return &m_editUsername;
    case IDC_LOGIN_PASSWORD:
        return &m_editPassword;
    case IDC_LOGIN_MESSAGE:
        return &m_btnMessage;
    default:
        return CSkinDialog::CreateControl(item);
    }
}

BOOL CLoginDlg::OnInitDialog() {
    CSkinDialog::OnInitDialog();
    InitLog();

    m_penLine = QPen(QColor(212, 223, 235), 1);
    m_fontEdit = FontWithLogHeight(GetDialogFont(), Scaled(16 * m_scaleY));

    const int level = ScaleLevelOf();
    struct Box {
        CImageEdit* edit;
        UINT cue; // 0: none
        UINT icon;
        const char* spokenName; // the boxes show an icon where a label would be
    } boxes[] = {{&m_editCustomerId, IDS_CUE_CUSTOMER_ID, kCustomerIdIcon[level], "Customer ID"},
                 {&m_editUsername, IDS_CUE_USERNAME, kUsernameIcon[level], "User name"},
                 {&m_editPassword, 0, kPasswordIcon[level], "Password"}};
    for (const Box& b : boxes) {
        b.edit->AttachToDialog();
        b.edit->setAccessibleName(QString::fromLatin1(b.spokenName));
        b.edit->SetScale(m_scaleX);
        b.edit->setFont(m_fontEdit);
        if (b.cue) {
            b.edit->m_strCue = LoadStringResource(b.cue);
            b.edit->setText(b.edit->m_strCue);
        }
        b.edit->SetIcons(b.icon, b.icon);
    }

    m_btnLogin.AttachToDialog();
    m_btnLogin.setText(LoadStringResource(IDS_LOGIN));
    m_btnLogin.setFont(m_fontEdit);
    m_btnLogin.m_clrBack = m_btnLogin.m_clrHover = m_btnLogin.m_clrPressed = m_btnLogin.m_clrBorder = kGreen;
    m_btnLogin.m_clrDisabled = QColor(235, 243, 249);
    m_btnLogin.m_clrText = Qt::white;
    m_btnLogin.m_bCustomTextColor = true;
    m_btnLogin.m_bRound = false;
    m_btnLogin.m_bUseImages = false;

    m_btnMessage.AttachToDialog();
    m_btnMessage.Initialize(m_scaleX, m_scaleY);
    m_btnMessage.SetNoticeStyle(NOTICE_ERROR);

    // Tab goes down the window (the template lists the boxes from the bottom up).
    QWidget::setTabOrder(&m_editCustomerId, &m_editUsername);
    QWidget::setTabOrder(&m_editUsername, &m_editPassword);
    QWidget::setTabOrder(&m_editPassword, &m_btnLogin);

    if (auto* logo = GetDlgItemAs<QLabel>(IDC_LOGIN_LOGO)) {
        QImage image;
        CImageResource::Load(image, m_hResInst, kLogo[level], "PNG");
        if (!image.isNull()) {
            logo->setPixmap(QPixmap::fromImage(image));
            logo->resize(image.size()); // the picture at its real size
        }
    }

    LOGIN_INFO& info = *m_pLoginInfo;
    info.strUsername = Setting("Username");
    info.strCustomerId = Setting("CustomerId");
    // In memory only: the address is stored again after the next successful sign-in.
    info.strAuthUrl = CurrentAuthUrl(Setting("AuthUrl"));
    info.hWnd = GetSafeHwnd();
    m_bSecretsPending = ReadStoredSecrets();

    for (auto [value, edit] :
         {std::pair{info.strCustomerId, &m_editCustomerId}, std::pair{info.strUsername, &m_editUsername},
          std::pair{info.strPassword, &m_editPassword}}) {
        if (!value.isEmpty()) {
            edit->setText(value);
            edit->m_bShowingCue = FALSE;
        }
    }

    // The focus starts in the first box still to fill: the customer ID on a fresh profile, the
    // password after a sign-out.
    for (CImageEdit* edit : {&m_editCustomerId, &m_editUsername, &m_editPassword})
        if (edit->m_bShowingCue) {
            edit->setFocus(Qt::OtherFocusReason);
            break;
        }

    // The count is written only when it is new: an unchanged one would cost every start a
    // synchronous replace of the settings file before the window is first painted.
    const int stored = GetProfileInt(kSettings, QStringLiteral("Monitor"), INT_MIN);
    const int storedMonitors = stored == INT_MIN ? 1 : stored;
    const int monitors = static_cast<int>(QGuiApplication::screens().size());
    if (stored != monitors)
        WriteProfileInt(kSettings, QStringLiteral("Monitor"), monitors);
    if (storedMonitors == monitors) {
        const int x = GetProfileInt(kSettings, QStringLiteral("X"), INT_MIN);
        const int y = GetProfileInt(kSettings, QStringLiteral("Y"), INT_MIN);
        if (x != INT_MIN && y != INT_MIN && x > 0 && y > 0)
            move(x, y);
    }

    // The consent comes before any sign-in: the automatic one waits for the user's answer.
    if (GetProfileInt(kSettings, QStringLiteral("AgreePrivacyPolicy"), 0) == 0) {
        m_bConsentPending = true;
        SetTimer(TIMER_PRIVACY_CONSENT, kPrivacyConsentDelayMs);
    } else if (!m_bSecretsPending) {
        ContinueStart();
    }
    return TRUE;
}

bool CLoginDlg::ReadStoredSecrets() {
    if (SecretSettingsSettled() && !SecretsInKeyring()) {
        m_pLoginInfo->strPassword = Setting("Password");
        m_pLoginInfo->strAuthToken = Setting("AuthToken");
        return false;
    }
    auto secrets = std::make_shared<StoredSecrets>();
    const WindowHandle window = GetSafeHwnd();
    m_pSecretsThread = WorkerThread::Start([secrets, window] {
        // Once the start has chosen the store; a store that never settles leaves the file's values.
        WaitForSecretSettings();
        QString password = Setting("Password");
        QString token = Setting("AuthToken");
        {
            std::lock_guard lock(secrets->mutex);
            secrets->password = std::move(password);
            secrets->token = std::move(token);
        }
        ::PostMessage(window, WM_STORED_SECRETS);
    });
    if (!m_pSecretsThread) {
        // No thread to spare: wait here for the store, as the start did before it had a worker.
        WaitForSecretSettings();
        m_pLoginInfo->strPassword = Setting("Password");
        m_pLoginInfo->strAuthToken = Setting("AuthToken");
        return false;
    }
    m_pStoredSecrets = std::move(secrets);
    return true;
}

LRESULT CLoginDlg::OnStoredSecrets(WPARAM, LPARAM) {
    if (!m_bSecretsPending || !m_pStoredSecrets)
        return 0;
    m_bSecretsPending = false;
    m_pSecretsThread.reset();
    LOGIN_INFO& info = *m_pLoginInfo;
    {
        std::lock_guard lock(m_pStoredSecrets->mutex);
        info.strPassword = m_pStoredSecrets->password;
        info.strAuthToken = m_pStoredSecrets->token;
    }
    m_pStoredSecrets.reset();
    // A password the user has begun to type meanwhile stays.
    if (!info.strPassword.isEmpty() && m_editPassword.m_bShowingCue && m_editPassword.text().isEmpty()) {
        m_editPassword.setText(info.strPassword);
        m_editPassword.m_bShowingCue = FALSE;
    }
    if (!m_bConsentPending)
        ContinueStart();
    return 0;
}

void CLoginDlg::ContinueStart() {
    const LOGIN_INFO& info = *m_pLoginInfo;
    // The user just asked to be signed out: the password is filled in, but nothing is sent.
    if (!m_bStartedBySignOut && !info.strUsername.isEmpty() && !info.strPassword.isEmpty() &&
        !info.strCustomerId.isEmpty()) {
        EnterBusy();
        if (!StartAuthWorker())
            LeaveBusy();
    } else {
        StartUpgradeCheckIfOffered();
    }
}

void CLoginDlg::StartUpgradeCheckIfOffered() {
    // A copy started by sign-out ("-logout") leaves the check to the main window to come.
    const QString commandLine = QCoreApplication::arguments().mid(1).join(u' ');
    const LOGIN_INFO& info = *m_pLoginInfo;
    if (info.strCustomerId.isEmpty() || info.strAuthUrl.isEmpty() ||
        commandLine.contains(QStringLiteral("logout")))
        return;
    m_upgradeParam.m_strAuthUrl = info.strAuthUrl;
    GetProductVersion(m_upgradeParam.m_strVersion);
    m_upgradeParam.m_strCustomerId = info.strCustomerId;
    m_upgradeParam.m_hNotifyWnd = GetSafeHwnd();
    // A check that cannot start is simply skipped.
    m_pUpgradeThread = StartUpgradeCheck(m_upgradeParam);
}

LRESULT CLoginDlg::OnNewVersion(WPARAM, LPARAM lParam) {
    // The check's worker waits inside this handler until the prompt is answered; the install
    // step then runs on a worker of its own while the window stays responsive.
    if (!StoreLoginWindowReport(reinterpret_cast<const CUpgradeInfo*>(lParam)))
        return 0;
    // One prompt at a time: inside another modal prompt the offer waits until it has closed.
    if (IsOtherModalDialogOpen(this)) {
        SetTimer(TIMER_DEFERRED_OFFER, 1000);
        return 0;
    }
    OfferUpgrade();
    return 0;
}

void CLoginDlg::OfferUpgrade() {
    if (!OfferFromLoginWindow())
        return;
    WriteLog(QStringLiteral("The path of new version is ") + g_strDataDir);
    m_pInstallThread = StartInstaller(InstallerPath(), g_upgradeInfo.m_strNewVersion, GetSafeHwnd());
    if (!m_pInstallThread)
        OnInstallResult(static_cast<WPARAM>(InstallOutcome::NotStarted), 0);
}

LRESULT CLoginDlg::OnInstallResult(WPARAM wParam, LPARAM) {
    m_pInstallThread.reset();
    // Installed: the window cancels itself, so the program ends and the new version can start.
    if (static_cast<InstallOutcome>(wParam) == InstallOutcome::Installed)
        EndDialog(IDCANCEL);
    else
        ShowError(UpgradeNotDoneText());
    return 0;
}

bool CLoginDlg::StartAuthWorker() {
    std::shared_ptr<LOGIN_INFO> info = m_pLoginInfo;
    m_pThread = WorkerThread::Start([info] { AuthThreadProc(info); });
    if (!m_pThread) {
        ShowError(LoadStringResource(IDS_CANNOT_START_THREAD));
        return false;
    }
    return true;
}

void CLoginDlg::ShowError(const QString& text) {
    m_btnMessage.ShowNotice(text, NOTICE_ERROR);
}

void CLoginDlg::EnterBusy() {
    m_bBusy = true;
    m_btnLogin.EnableKeepingFocus(false);
    m_btnLogin.setText(QStringLiteral("Login..."));
    m_btnLogin.m_clrText = kBusyText;
    m_btnLogin.m_clrBorder = kBusyText;
    m_btnLogin.update();
}

void CLoginDlg::LeaveBusy() {
    m_bBusy = false;
    m_btnLogin.EnableKeepingFocus(true);
    m_btnLogin.setText(LoadStringResource(IDS_LOGIN));
    m_btnLogin.m_clrText = Qt::white;
    m_btnLogin.m_clrBorder = kGreen;
    m_btnLogin.update();
}

void CLoginDlg::OnLogin() {
    // Enter while a sign-in runs, or before the consent is settled or the stored password and
    // token are read (a sign-in stores them), starts nothing.
    if (m_bBusy || m_bConsentPending || m_bSecretsPending)
        return;
    m_btnMessage.ShowWindow(SW_HIDE);
    g_bManualLogin = true;

    const QString customerId = BoxValue(m_editCustomerId).trimmed();
    const QString userName = BoxValue(m_editUsername).trimmed();
    const QString password = BoxValue(m_editPassword);
    if (customerId.isEmpty() || customerId.size() > 64) {
        ShowError(LoadStringResource(IDS_INVALID_CUSTOMER_ID));
        return;
    }
    if (userName.isEmpty() || userName.size() > 30) {
        ShowError(LoadStringResource(IDS_INVALID_USERNAME));
        return;
    }
    if (password.size() < 6 || password.size() > 16) {
        ShowError(LoadStringResource(IDS_INVALID_PASSWORD));
        return;
    }
    LOGIN_INFO& info = *m_pLoginInfo;
    info.strCustomerId = customerId;
    info.strUsername = userName;
    info.strPassword = password;
    EnterBusy();
    if (!StartAuthWorker())
        LeaveBusy();
}

LRESULT CLoginDlg::OnAuthResult(WPARAM wParam, LPARAM lParam) {
    LeaveBusy();
    g_bManualLogin = false;
    const DWORD code = static_cast<DWORD>(wParam);
    if (code == 0) {
        const LOGIN_INFO& info = *m_pLoginInfo;
        // The next start signs in from these; a value that cannot be stored is logged, so a
        // sign-in that is not remembered can be told from one that was never made.
        const std::pair<QString, QString> values[] = {{QStringLiteral("Username"), info.strUsername},
                                                      {QStringLiteral("Password"), info.strPassword},
                                                      {QStringLiteral("CustomerId"), info.strCustomerId},
                                                      {QStringLiteral("AuthUrl"), info.strAuthUrl}};
        for (const auto& [name, value] : values) {
            // The password is kept for the account it belongs to, whatever the file names yet.
            const bool stored = name == QLatin1String("Password")
                                    ? WriteAccountSecret(info.strCustomerId, info.strUsername, name, value)
                                    : WriteProfileString(kSettings, name, value);
            if (!stored)
                WriteLog(QStringLiteral("Failed to store %1").arg(name));
        }
        WriteLog(QStringLiteral("OnUserAuthResult successfully"));
        EndDialog(IDOK);
    } else if (code == 501) {
        ShowError(FormatStringResource(IDS_UNKNOWN_ERROR_CODE, code));
    } else {
        ShowError(ResultText(code, OutcomeText(lParam)));
    }
    return 0;
}

LRESULT CLoginDlg::OnDiscoveryFailed(WPARAM wParam, LPARAM) {
    LeaveBusy();
    const DWORD code = static_cast<DWORD>(wParam);
    switch (code) {
    case 403:
    case 404:
    case 406:
        ShowError(LoadStringResource(IDS_WRONG_CUSTOMER_ID));
        break;
    case 12002:
    case 12007:
    case 12029:
        ShowError(LoadStringResource(IDS_REQUEST_TIME_OUT));
        break;
    default:
        ShowError(FormatStringResource(IDS_AUTHENTICATION_FAILED_CODE, code));
    }
    return 0;
}

LRESULT CLoginDlg::OnNeedSms(WPARAM, LPARAM lParam) {
    // The worker waits on this message: copy the number and open the dialog from a timer.
    m_strPhoneNumber = OutcomeText(lParam);
    SetTimer(TIMER_OPEN_SMS, 100);
    return 0;
}

void CLoginDlg::OnTimer(UINT_PTR id) {
    if (id == TIMER_OPEN_SMS) {
        KillTimer(TIMER_OPEN_SMS);
        const LOGIN_INFO& info = *m_pLoginInfo;
        CDlgPhoneAuth dlg(m_strPhoneNumber, info.strUsername, info.strCustomerId, info.strPassword, this);
        if (dlg.DoModal() == IDOK)
            PostMessage(WM_AUTH_RESULT, 0, 0);
        else
            LeaveBusy();
    } else if (id == TIMER_DEFERRED_OFFER) {
        if (IsOtherModalDialogOpen(this))
            return;
        KillTimer(TIMER_DEFERRED_OFFER);
        OfferUpgrade();
    } else if (id == TIMER_PRIVACY_CONSENT) {
        KillTimer(TIMER_PRIVACY_CONSENT);
        CPrivacyPolicyDlg dlg;
        if (dlg.DoModal() == IDOK) {
            WriteProfileInt(kSettings, QStringLiteral("AgreePrivacyPolicy"), 1);
            m_bConsentPending = false;
            if (!m_bSecretsPending)
                ContinueStart();
        } else {
            EndDialog(IDCANCEL);
        }
    }
}

LRESULT CLoginDlg::OnActivateInstance(WPARAM, LPARAM) {
    ShowWindow(SW_SHOW);
    SetForegroundWindow();
    return 0;
}

void CLoginDlg::OnDestroy() {
    const QPoint topLeft = frameGeometry().topLeft();
    WriteProfileInt(kSettings, QStringLiteral("X"), topLeft.x());
    WriteProfileInt(kSettings, QStringLiteral("Y"), topLeft.y());
}

void CLoginDlg::OnPaint() {
    QPainter painter(this);
    DrawContext dc;
    dc.Attach(&painter);
    dc.SelectPen(m_penLine);
    const int y = Scaled(101 * m_scaleY);
    dc.MoveTo(0, y);
    dc.LineTo(rect().width(), y);
    dc.Detach();
}

CtlBrush CLoginDlg::OnCtlColor(CtlColorDC* pDC, QWidget* pWnd, UINT nCtlColor) {
    if (pWnd && pWnd == GetDlgItem(IDC_LOGIN_LOGO)) {
        pDC->SetBkMode(TRANSPARENT);
        return m_brushGreen;
    }
    return CSkinDialog::OnCtlColor(pDC, pWnd, nCtlColor);
}
