// The main window's side of the update: the check it starts at start-up and again on timer 1002,
// the report it stores (WM_NEW_VERSION) and offers a second later (timer 1004), the About page's
// button that opens the prompt on request, what the prompt asks of the window before the install
// step runs, and what the window does with the step's outcome.
#include "core/Log.h"
#include "mainwnd/CMainDlg.h"
#include "platform/files/Profile.h"
#include "update/CCheckUpgradeDlg.h"

static_assert(TIMER_UPGRADE_CHECK == TIMER_UPDATE_CHECK && TIMER_NEW_VERSION == TIMER_UPDATE_PROMPT,
              "the window's timer ids are the update's");

void CMainDlg::StartUpgradeCheck() {
    const QString settings = QStringLiteral("Settings");
    m_upgradeParam.m_strCustomerId = GetProfileString(settings, QStringLiteral("CustomerId"), QString());
    m_upgradeParam.m_strAuthUrl = GetProfileString(settings, QStringLiteral("AuthUrl"), QString());
    m_upgradeParam.m_strVersion = m_strVersion;
    // No window named: the report goes to the application's main window, this one.
    m_upgradeParam.m_hNotifyWnd = kNoWindow;
    m_pUpgradeThread = StartUpgradeWorker();
}

std::shared_ptr<WorkerThread> CMainDlg::StartUpgradeWorker() {
    // A check that cannot start is skipped; the next period tries again.
    return ::StartUpgradeCheck(m_upgradeParam);
}

bool CMainDlg::IsUpdateKnown() const {
    return IsNewVersionKnown(g_upgradeInfo);
}

QString CMainDlg::ReadProductVersion() const {
    QString version;
    return GetProductVersion(version) ? version : QString();
}

LRESULT CMainDlg::OnNewVersion(WPARAM, LPARAM lParam) {
    // The record lives only during the send: copy it and let the check thread go at once; the
    // prompt runs later from the timer.
    if (StoreMainWindowReport(reinterpret_cast<const CUpgradeInfo*>(lParam)))
        SetTimer(TIMER_UPDATE_PROMPT, kUpdatePromptDelayMs);
    return 0;
}

void CMainDlg::OnUpgradeTimer(UINT_PTR id) {
    if (id == TIMER_UPDATE_CHECK) {
        m_pUpgradeThread = StartUpgradeWorker();
        return;
    }
    if (id != TIMER_UPDATE_PROMPT)
        return;
    // One prompt at a time: while another modal prompt is open (the sign-out confirmation, say)
    // the timer keeps firing and the offer waits for it to close.
    if (IsOtherModalDialogOpen(this))
        return;
    KillTimer(TIMER_UPDATE_PROMPT);
    if (IsNewVersionKnown(g_upgradeInfo)) {
        SetDlgItemText(IDC_NEW_VERSION, NewVersionButtonText(g_upgradeInfo));
        // An About page already on screen shows the button now rather than on the next visit.
        if (m_nCurPage == PAGE_ABOUT)
            LayoutAboutPage(true);
    }
    // A report that arrives while the prompt is open does not stack a second prompt on it: the
    // open one re-arms the check when it ends. Nor is anything offered while an upgrade runs.
    if (m_pUpgradePrompt || m_pInstallThread)
        return;
    PromptUpgrade(*this, g_upgradeInfo, PromptMode::Automatic);
}

void CMainDlg::OnNewVersionButton() {
    if (!m_pUpgradePrompt && !m_pInstallThread)
        PromptUpgrade(*this, g_upgradeInfo, PromptMode::OnRequest);
}

void CMainDlg::SetUpdateTimer(UINT periodMs) {
    SetTimer(TIMER_UPDATE_CHECK, periodMs);
}

void CMainDlg::KillUpdateTimer() {
    KillTimer(TIMER_UPDATE_CHECK);
}

void CMainDlg::ShowForPrompt() {
    ShowWindow(SW_SHOWNORMAL);
    SetForegroundWindow();
    // The keyboard focus goes to the window's control that had it (the window itself holding it
    // would leave a keyboard user on no control once the prompt is answered).
    QWidget* control = focusWidget();
    (control && control != this ? control : static_cast<QWidget*>(&m_btnHome))->setFocus();
}

void CMainDlg::SetRunningPrompt(CCheckUpgradeDlg* pPrompt) {
    m_pUpgradePrompt = pPrompt;
}

void CMainDlg::PrepareForInstaller() {
    // The installer replaces the program: the tunnel goes down and the workers end (or are no
    // longer waited for) before it starts.
    m_bReconnectAfterInstall = m_nConnState != CONN_DISCONNECTED;
    Disconnect();
    JoinWorkers();
    RemoveTrayIcon();
}

bool CMainDlg::StartInstaller(const QString& version) {
    m_pInstallThread = ::StartInstaller(InstallerPath(), version, GetSafeHwnd());
    return m_pInstallThread != nullptr;
}

LRESULT CMainDlg::OnInstallResult(WPARAM wParam, LPARAM) {
    m_pInstallThread.reset();
    FinishUpgrade(*this, static_cast<InstallOutcome>(wParam));
    return 0;
}

void CMainDlg::EndForInstaller() {
    EndDialog(IDOK);
}

void CMainDlg::RecoverFromInstaller() {
    AddTrayIcon();
    if (m_bReconnectAfterInstall && m_nConnState == CONN_DISCONNECTED)
        OnConnectButton();
    m_bReconnectAfterInstall = false;
    m_btnMessage.ShowNotice(UpgradeNotDoneText(), NOTICE_ERROR);
}
