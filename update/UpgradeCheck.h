#pragma once

// The update check: a worker asks the service whether a newer version exists, downloads its
// installer into the data folder before it reports, and reports to the window that started it
// with WM_NEW_VERSION. What the windows do with the report is in UpgradePrompt.h.
#include "platform/time/WorkerThread.h"
#include "platform/ui/WindowHandle.h"
#include "platform/ui/WindowMessages.h"

#include <QString>

#include <cstdint>
#include <memory>

// Sent (the worker waits) with wParam 0 and lParam the address of a CUpgradeInfo that is valid
// during the handler only: the receiver copies what it keeps.
constexpr UINT WM_NEW_VERSION = WM_USER + 9;

// The worker's parameter. The starting window keeps one; each worker gets its own copy, so a
// window that closes while its check still runs leaves the worker nothing dangling.
struct CUpgradeCheckParam {
    QString m_strAuthUrl;
    QString m_strVersion;
    QString m_strCustomerId;
    // The receiver of WM_NEW_VERSION; none: the application's main window when the report is sent.
    WindowHandle m_hNotifyWnd = kNoWindow;
};

// One check's result.
struct CUpgradeInfo {
    QString m_strCurrentVersion;
    QString m_strNewVersion;
    QString m_strReleaseNote;
    std::int32_t m_nCheckInterval = 0; // minutes until the next check
    QString m_strUrl;
    bool m_bForceUpgrade = false;
    bool m_bShowNewVersion = false;
    bool m_bPrompted = false;
    bool m_bIgnore = false;
};

// The last report, shared by the login window and the main window. User-interface thread only.
extern CUpgradeInfo g_upgradeInfo;

// Worker entry. Returns 1 without a parameter or usable address, else 0 (nobody reads it).
UINT UpgradeCheckThread(const CUpgradeCheckParam* pParam);

// Starts a check on its own worker with its own copy of param. Null when no thread could be
// started: the check is then simply skipped.
std::shared_ptr<WorkerThread> StartUpgradeCheck(const CUpgradeCheckParam& param);

// The program's version without its last number (3.0.64.0 is reported as 3.0.64). The version is
// the one set in the build; false (text untouched) only when the build set none.
bool GetProductVersion(QString& version);

// Downloads the installer from url to InstallerPath(). False on success, true on failure (logged
// and shown with its code).
bool DownloadNewVersion(const QString& url);

// Where the installer is kept: the data folder's "setup.deb". The package tool installs a local
// file only when its name ends in ".deb".
QString InstallerPath();

// The Debian package name an installer must carry to be started.
extern const char* const kOwnPackageName;
// Downloads larger than this are stopped, so an answer without end cannot fill the disk.
constexpr std::int64_t kMaxInstallerBytes = 512LL * 1024 * 1024;

// The check's address (the base from net/ServiceEndpoints.h's UpgradeBaseUrl), customer ID and version
// percent-encoded.
QString UpgradeCheckUrl(const QString& baseUrl, const QString& customerId, const QString& version);

// Timer 1002's period for an interval in minutes: minutes x 60000 ms, held at the timer's longest
// period (2^31 - 1 ms, about 24.8 days) instead of wrapping, and never below the 30 minutes the
// check itself never goes under (an interval of 0, before any report, would be a busy timer).
UINT UpgradeTimerPeriodMs(std::int32_t minutes);
