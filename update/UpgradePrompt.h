#pragma once

// What the windows do with an update report: offer the new version in the prompt over a dimming
// overlay, and on "Upgrade" run the elevated install step (update/InstallStep.h) on a worker and
// act on its outcome: the program ends only when the new version is installed. The login window
// offers at once; the main window stores the report, offers it a second later unless the login
// window already did, and re-arms its periodic check.
#include "res/MainResources.h" // IDC_NEW_VERSION: the About page's button
#include "update/InstallStep.h"
#include "update/UpgradeCheck.h"

#include <QString>
#include <QStringList>

#include <functional>

class CCheckUpgradeDlg;

// The main window's timers and command of the update.
constexpr UINT_PTR TIMER_UPDATE_CHECK = 1002;  // the periodic check
constexpr UINT_PTR TIMER_UPDATE_PROMPT = 1004; // 1000 ms once after a report
constexpr UINT kUpdatePromptDelayMs = 1000;

// Runs the prompt modally for info over the translucent overlay, which goes away again in every
// outcome. running, when given, is told of the prompt while it runs and of null when it ended.
INT_PTR ShowUpgradePrompt(const CUpgradeInfo& info,
                          const std::function<void(CCheckUpgradeDlg*)>& running = {});

// The login window's handling of WM_NEW_VERSION: every member into g_upgradeInfo. True when the
// version is to be offered (newer and not to be ignored).
bool StoreLoginWindowReport(const CUpgradeInfo* pInfo);
// The login window's offer of g_upgradeInfo, marked as offered. True when the user chose to
// upgrade: the login window then starts the install step (StartInstaller) and ends, and with it
// the program, only when its WM_INSTALL_RESULT says installed.
bool OfferFromLoginWindow();

// The main window's handling of WM_NEW_VERSION: every member into g_upgradeInfo except
// m_bPrompted, which keeps its value. False for a null record (nothing to do, no timer).
bool StoreMainWindowReport(const CUpgradeInfo* pInfo);

// The About page's update button is shown (a newer version known, not to be ignored), with this text.
bool IsNewVersionKnown(const CUpgradeInfo& info);
QString NewVersionButtonText(const CUpgradeInfo& info);

// What PromptUpgrade needs of the main window.
class CUpgradePromptHost {
public:
    virtual ~CUpgradePromptHost() = default;
    virtual void SetUpdateTimer(UINT periodMs) = 0; // (re)arms timer 1002
    virtual void KillUpdateTimer() = 0;
    // Shows the window normally (also out of the tray), brings it to the top and focuses it.
    virtual void ShowForPrompt() = 0;
    // The prompt now running, or null when it ended: an exit ends it with IDCANCEL first.
    virtual void SetRunningPrompt(CCheckUpgradeDlg* pPrompt) = 0;
    // Before the installer starts: takes the tunnel down (remembering whether it was up), waits
    // at most 1500 ms for each of the connect and status workers and forgets them, and removes the
    // tray icon.
    virtual void PrepareForInstaller() = 0;
    // Starts the install step for the version on a worker that reports to the window with
    // WM_INSTALL_RESULT, which the window hands to FinishUpgrade. False when it could not start.
    virtual bool StartInstaller(const QString& version) = 0;
    // The new version is installed: the window ends with IDOK, so the program ends.
    virtual void EndForInstaller() = 0;
    // The upgrade did not happen: the tray icon comes back, the tunnel is dialled again when it
    // was up before, and the notice says so.
    virtual void RecoverFromInstaller() = 0;
};

enum class PromptMode {
    Automatic, // after a report: not when the login window has offered the version already
    OnRequest, // the About page's button: always, when there is something to offer
};

void PromptUpgrade(CUpgradePromptHost& host, CUpgradeInfo& info, PromptMode mode);

// What the main window does with the install step's outcome.
void FinishUpgrade(CUpgradePromptHost& host, InstallOutcome outcome);
