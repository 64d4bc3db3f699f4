/*
 * Asks the service on a worker whether a newer version exists and fills a CUpgradeInfo from its
 * JSON reply. When the offered version is newer, it downloads the installer first and only then
 * reports with WM_NEW_VERSION. UpgradeCheckThread builds the request with UpgradeCheckUrl and
 * calls DownloadNewVersion, which writes to InstallerPath. StartUpgradeCheck gives each worker its
 * own copy of the parameter, and UpgradeTimerPeriodMs and GetProductVersion serve the callers that
 * schedule checks and supply the version.
 */
#include "update/UpgradeCheck.h"

#include "core/Json.h"
#include "core/Log.h"
#include "net/HttpClient.h"
#include "net/ServiceEndpoints.h"
#include "net/UrlDownload.h"
#include "platform/desktop/DebianPackage.h"
#include "platform/files/DataFolder.h"
#include "platform/ui/Messages.h"

#include <algorithm>
#include <optional>
#include <string>

#ifndef QUORVANE_PRODUCT_VERSION
#error "the build sets QUORVANE_PRODUCT_VERSION from the project's version"
#endif

CUpgradeInfo g_upgradeInfo;

const char* const kOwnPackageName = "quorvane";

namespace {
// The default applies when the reply carries no checkingPeriod. The 30-minute floor holds for both
// the stored interval and the timer period.
constexpr std::int32_t kDefaultIntervalMinutes = 600;
constexpr std::int32_t kShortestIntervalMinutes = 30;
constexpr std::int64_t kLongestTimerMs = 0x7FFFFFFF;
} // namespace

QString UpgradeCheckUrl(const QString& baseUrl, const QString& customerId, const QString& version) {
    // customerId and version are percent-encoded, while the base goes in as it is. The
    // three-argument arg fills the placeholders in one pass, so a % inside one value is not filled
    // in again.
    return QStringLiteral("%1/s/mobile/v1/upgrade?customerId=%2&type=Quorvane&model=windows&version=%3")
        .arg(baseUrl, UrlEncode(customerId), UrlEncode(version));
}

UINT UpgradeTimerPeriodMs(std::int32_t minutes) {
    // Computed in 64 bits. 600 minutes gives 36,000,000 ms, and 0 or a negative value becomes 30
    // minutes, 1,800,000 ms. 100,000 minutes, 6,000,000,000 ms, is held at 2,147,483,647.
    const std::int64_t ms = std::int64_t{std::max(minutes, kShortestIntervalMinutes)} * 60000;
    return static_cast<UINT>(std::min(ms, kLongestTimerMs));
}

bool GetProductVersion(QString& version) {
    const QString full = QStringLiteral(QUORVANE_PRODUCT_VERSION);
    if (full.isEmpty())
        return false;
    const qsizetype dot = full.lastIndexOf(u'.');
    // A version without a dot yields an empty text while still returning true.
    version = dot < 0 ? QString() : full.left(dot);
    return true;
}

QString InstallerPath() {
    return g_strDataDir + QStringLiteral("/setup.deb");
}

bool DownloadNewVersion(const QString& url) {
    const QString target = InstallerPath();
    // This code stays when the data folder is unset or cannot be made private, so that case is
    // reported as a write failure.
    DWORD hr = DOWNLOAD_E_CANNOT_WRITE;
    // The service signs nothing: what keeps a network attacker from handing us his package is
    // HTTPS with full certificate checks, so a plain address is never fetched.
    if (!url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        WriteLog(QStringLiteral("The installer's address is not HTTPS; it is not downloaded: ") + url);
        hr = INET_E_UNKNOWN_PROTOCOL;
    } else if (!g_strDataDir.isEmpty() && EnsurePrivateFolder(g_strDataDir)) {
        // The installer is the user's own: the folder 0700, the file 0600, both checked before use.
        UrlDownloadOptions options;
        options.maxBytes = kMaxInstallerBytes;
        options.fileMode = 0600;
        options.httpsOnly = true;
        // Only a Debian package of ours is ever started: anything else (an error page answered
        // with 200, another program's package) stays out of the installer's place.
        options.accept = [](const QString& temp) {
            const QString name = DebianPackageName(temp);
            if (name == QLatin1String(kOwnPackageName))
                return true;
            WriteLog(name.isEmpty() ? QStringLiteral("The downloaded file is not a Debian package")
                                    : QStringLiteral("The downloaded package is not ours: ") + name);
            return false;
        };
        hr = UrlDownloadToFile(url, target, options);
    }
    // Every failure is logged with its code in hex and returns true, the failure value callers
    // test for.
    if (hr != 0) {
        WriteLogAndShow(QStringLiteral("Failed to download new version with HResult %1").arg(hr, 0, 16));
        return true;
    }
    return false;
}

UINT UpgradeCheckThread(const CUpgradeCheckParam* pParam) {
    if (!pParam)
        return 1;
    const std::optional<QString> baseUrl = UpgradeBaseUrl(pParam->m_strAuthUrl);
    if (!baseUrl) {
        WriteLog(QStringLiteral("Unable to get url for update"));
        return 1;
    }
    const QString version = pParam->m_strVersion;
    auto client = std::make_unique<CHttpClient>();
    WriteLogAndShow(QStringLiteral("Check new version"));

    std::string reply;
    DWORD status = 0;
    const DWORD code =
        client->HttpGet(UpgradeCheckUrl(*baseUrl, pParam->m_strCustomerId, version), reply, status);
    // A transport error or any status other than 200 ends the check here, with no report sent.
    if (code != 0 || status != 200) {
        WriteLogAndShow(QStringLiteral("Automatic update check failed"));
        return 0;
    }

    const QString text = CHttpClient::Utf8ToUnicode(reply);
    CUpgradeInfo info;
    info.m_strReleaseNote = UnescapeText(JsonGetString(text, QStringLiteral("releaseNote"), QString()));
    info.m_strNewVersion = JsonGetString(text, QStringLiteral("version"), QString());
    // The service's period is floored at 30 minutes, and a missing one gives 600.
    info.m_nCheckInterval =
        std::max(JsonGetInt(text, QStringLiteral("checkingPeriod"), kDefaultIntervalMinutes),
                 kShortestIntervalMinutes);
    info.m_strUrl = JsonGetString(text, QStringLiteral("url"), QString());
    info.m_bIgnore = JsonGetBool(text, QStringLiteral("ignore"));
    const QString minVersion = JsonGetString(text, QStringLiteral("minVersion"), QString());
    info.m_strCurrentVersion = version;
    info.m_bPrompted = false;
    // A result of -1 from CompareVersion marks the running version as the older one. Being below
    // minVersion makes the upgrade mandatory, and being below the offered version makes it worth
    // showing.
    info.m_bForceUpgrade = CompareVersion(version, minVersion) == -1;
    info.m_bShowNewVersion = CompareVersion(version, info.m_strNewVersion) == -1;

    if (!info.m_strUrl.isEmpty()) {
        // The download runs only for a newer version, so a report with nothing newer still goes
        // out, while a failed download sends no report.
        const bool failed = info.m_bShowNewVersion && DownloadNewVersion(info.m_strUrl);
        if (!failed) {
            // SendMessage waits for the handler to return, which is what lets it pass the address
            // of info on this worker's stack.
            const WindowHandle to = pParam->m_hNotifyWnd ? pParam->m_hNotifyWnd : GetMainWindowHandle();
            if (to)
                SendMessage(to, WM_NEW_VERSION, 0, reinterpret_cast<LPARAM>(&info));
        }
    }
    WriteLog(
        QStringLiteral("Check for update completion. forceUpgrade: %1, showNewVersion %2, checkInterval %3 "
                       "download url: %4")
            .arg(int(info.m_bForceUpgrade))
            .arg(int(info.m_bShowNewVersion))
            .arg(info.m_nCheckInterval)
            .arg(info.m_strUrl));
    client.reset();
    return 0;
}

std::shared_ptr<WorkerThread> StartUpgradeCheck(const CUpgradeCheckParam& param) {
    // &param points at the lambda's own copy, which lives as long as the lambda does.
    return WorkerThread::Start([param] { UpgradeCheckThread(&param); });
}
