/*
 * Shows the upgrade prompt modally over a layer window and keeps the last report in g_upgradeInfo
 * for the login and main windows. PromptUpgrade drives a CUpgradePromptHost through the prompt: it
 * stops the check timer, shows the prompt, starts the installer on IDOK and rearms the timer.
 * FinishUpgrade then ends or recovers the host by the install outcome.
 */
#include "update/UpgradePrompt.h"

#include "common/CLayerDlg.h"
#include "core/Log.h"
#include "update/CCheckUpgradeDlg.h"

INT_PTR ShowUpgradePrompt(const CUpgradeInfo& info, const std::function<void(CCheckUpgradeDlg*)>& running) {
    CLayerDlg layer;
    layer.Create();
    layer.ShowWindow(SW_SHOW);
    INT_PTR result = IDCANCEL;
    {
        CCheckUpgradeDlg dlg(info);
        // The host learns of the dialog before DoModal and gets nullptr after it, before the
        // dialog is destroyed, so it never keeps a pointer to a dead dialog.
        if (running)
            running(&dlg);
        result = dlg.DoModal();
        if (running)
            running(nullptr);
    }
    layer.DestroyWindow();
    return result;
}

bool StoreLoginWindowReport(const CUpgradeInfo* pInfo) {
    if (!pInfo)
        return false;
    g_upgradeInfo = *pInfo;
    return g_upgradeInfo.m_bShowNewVersion && !g_upgradeInfo.m_bIgnore;
}

bool OfferFromLoginWindow() {
    // A mandatory version is offered the same way; only the prompt's buttons differ, and closing
    // it declines like "Later".
    g_upgradeInfo.m_bPrompted = true;
    return ShowUpgradePrompt(g_upgradeInfo) == IDOK;
}

bool StoreMainWindowReport(const CUpgradeInfo* pInfo) {
    if (!pInfo)
        return false;
    const bool prompted = g_upgradeInfo.m_bPrompted;
    g_upgradeInfo = *pInfo;
    // The prompted flag survives a new report, so a version already offered from the login window
    // is not offered again automatically.
    g_upgradeInfo.m_bPrompted = prompted;
    return true;
}

bool IsNewVersionKnown(const CUpgradeInfo& info) {
    return info.m_bShowNewVersion && !info.m_bIgnore;
}

QString NewVersionButtonText(const CUpgradeInfo& info) {
    return QStringLiteral("Discover A New Version V%1").arg(info.m_strNewVersion);
}

void PromptUpgrade(CUpgradePromptHost& host, CUpgradeInfo& info, PromptMode mode) {
    // The timer is stopped so no new check starts during the modal prompt. Every path below rearms
    // it, and an interval of 0 becomes 30 minutes.
    host.KillUpdateTimer();
    if (IsNewVersionKnown(info) && (mode == PromptMode::OnRequest || !info.m_bPrompted)) {
        info.m_bPrompted = false;
        host.ShowForPrompt();
        const INT_PTR result =
            ShowUpgradePrompt(info, [&host](CCheckUpgradeDlg* p) { host.SetRunningPrompt(p); });
        if (result == IDOK) {
            host.PrepareForInstaller();
            WriteLog(QStringLiteral("The path of new version is ") + g_strDataDir);
            if (!host.StartInstaller(info.m_strNewVersion)) {
                WriteLog(QStringLiteral("Upgrade to %1: %2")
                             .arg(info.m_strNewVersion, InstallOutcomeText(InstallOutcome::NotStarted)));
                FinishUpgrade(host, InstallOutcome::NotStarted);
            }
        }
    }
    host.SetRunningPrompt(nullptr);
    host.SetUpdateTimer(UpgradeTimerPeriodMs(info.m_nCheckInterval));
}

void FinishUpgrade(CUpgradePromptHost& host, InstallOutcome outcome) {
    if (outcome == InstallOutcome::Installed)
        host.EndForInstaller();
    else
        host.RecoverFromInstaller();
}
