#pragma once

// What the windows do with an update report: offer the new version in the prompt over a dimming
// overlay, and on "Upgrade" start the downloaded installer elevated so the program can end and be
// replaced. The login window offers at once; the main window stores the report, offers it a
// second later unless the login window already did, and re-arms its periodic check.
#include "res/MainResources.h" // IDC_NEW_VERSION: the About page's button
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

// The installer's command: the package tool installs the downloaded package, resolving whatever
// the new version needs; "-y" because nobody sits at a terminal to confirm.
QStringList InstallerCommand(const QString& installerPath);
// Starts the installer elevated (pkexec: the desktop asks for an administrator's consent). True
// when the start was accepted; the installer is not waited for.
bool RunInstaller(const QString& installerPath);

// The login window's handling of WM_NEW_VERSION. True when the installer was started, so the
// login window ends and with it the program.
bool LoginWindowOnNewVersion(const CUpgradeInfo* pInfo);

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
    // Before the installer starts: takes the tunnel down, waits at most 1500 ms for each of the
    // connect and status workers and forgets them, and removes the tray icon.
    virtual void PrepareForInstaller() = 0;
    // The installer started: the window ends with IDOK, so the program ends.
    virtual void EndForInstaller() = 0;
};

enum class PromptMode {
    Automatic, // after a report: not when the login window has offered the version already
    OnRequest, // the About page's button: always, when there is something to offer
};

void PromptUpgrade(CUpgradePromptHost& host, CUpgradeInfo& info, PromptMode mode);
