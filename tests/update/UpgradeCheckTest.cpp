// The update check against the simulator: the address it asks, what it makes of the answer, the
// download before the report, and every way it ends without a report.
#include "UpdateTestSupport.h"

#include "core/Log.h"
#include "net/ServiceEndpoints.h"
#include "net/UrlDownload.h"
#include "platform/ui/Messages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <climits>

#include <sys/stat.h>

using namespace signintest;
using namespace updatetest;

namespace {

// A plain-HTTP authentication address under the base scenario's host name; the check's address is
// derived from it.
const QString kAuthUrl = QStringLiteral("http://orch.quorvane.example/api/mobile/v2/auth");

TEST(UpgradeAddresses, BaseAddressIsCutBeforeTheApiThatBeginsThePath) {
    const struct {
        const char* authUrl;
        const char* base;
    } cases[] = {
        {"http://orch.quorvane.example/api/mobile/v2/auth", "http://orch.quorvane.example"},
        {"https://orch.example:8443/api/mobile/v2/auth", "https://orch.example:8443"},
        // A host whose name holds "api" is kept whole.
        {"http://myapi.quorvane.example/api/mobile/v2/auth", "http://myapi.quorvane.example"},
        {"http://api.example/api/mobile/v2/auth", "http://api.example"},
        // A service behind a path prefix keeps it; "/apis" is not the segment.
        {"http://orch.example/tenant/api/mobile/v2/auth", "http://orch.example/tenant"},
        {"http://orch.example/apis/api/x", "http://orch.example/apis"},
        {"http://orch.example/api", "http://orch.example"},
        // Nothing to cut: no check.
        {"http://orch.example/mobile/v2/auth", nullptr},
        {"http://api.example", nullptr},
        {"api/x", nullptr},
        {"", nullptr},
    };
    // Rows with a null base expect nullopt.
    for (const auto& c : cases)
        EXPECT_EQ(UpgradeBaseUrl(c.authUrl), c.base ? std::optional<QString>(c.base) : std::nullopt)
            << c.authUrl;
}

TEST(UpgradeAddresses, QueryValuesArePercentEncoded) {
    // The customer id and the version are percent-encoded, dots included: "3.0.64" becomes
    // "3%2E0%2E64". Type and model are fixed text.
    EXPECT_EQ(UpgradeCheckUrl("http://h", "acme 7&x", "3.0.64"),
              "http://h/s/mobile/v1/"
              "upgrade?customerId=acme%207%26x&type=Quorvane&model=windows&version=3%2E0%2E64");
}

// Minutes become milliseconds within bounds. 45 gives 2,700,000, and 0 or below falls back to 30
// minutes (1,800,000). 35791 gives 2,147,460,000, which is still under INT_MAX; 35792 would be
// 2,147,520,000, so it and larger values are held at INT_MAX.
TEST(UpgradeAddresses, TimerPeriodIsHeldWithinTheTimersRange) {
    const struct {
        int minutes;
        UINT ms;
    } cases[] = {{30, 1800000},    {45, 2700000},      {600, 36000000}, {35791, 2147460000u},
                 {35792, INT_MAX}, {INT_MAX, INT_MAX}, {0, 1800000},    {-5, 1800000}};
    for (const auto& c : cases)
        EXPECT_EQ(UpgradeTimerPeriodMs(c.minutes), c.ms) << c.minutes;
}

TEST(UpgradeAddresses, ProductVersionDropsItsLastNumber) {
    // The value starts non-empty, so a call that left it unchanged would fail. The expected text
    // is the build's test version cut to its first three dot-separated parts.
    QString version = "untouched";
    ASSERT_TRUE(GetProductVersion(version));
    EXPECT_EQ(version, QStringLiteral(QUORVANE_VERSION_TEST).section('.', 0, 2));
}

class UpgradeCheckTest : public SimFixture {
protected:
    void SetUp() override {
        SimFixture::SetUp();
        // Installers come only over HTTPS: the simulator hands them out from its TLS listener.
        m_authority.ServeTls(*m_sim);
        m_param.m_strAuthUrl = kAuthUrl;
        m_param.m_strVersion = "3.0.64";
        m_param.m_strCustomerId = "10086";
        m_param.m_hNotifyWnd = m_window.GetSafeHwnd();
    }
    // Earlier reports are not cleared here, so a test sees every report across its checks.
    void Check() {
        auto worker = StartUpgradeCheck(m_param);
        ASSERT_TRUE(worker);
        ASSERT_TRUE(RunUntil([&] { return worker->IsFinished(); }));
    }
    // Filters the fixture's journal by endpoint, keeping the order of the requests.
    std::vector<JournalEntry> Of(const std::string& endpoint) {
        std::vector<JournalEntry> out;
        for (const auto& e : Journal())
            if (e.endpoint == endpoint)
                out.push_back(e);
        return out;
    }
    TestAuthority m_authority;
    CUpgradeCheckParam m_param;
    ReportWindow m_window;
};

TEST_F(UpgradeCheckTest, AsksTheServiceAtTheBaseOfTheAuthenticationAddress) {
    UseScenario([] {
        auto s = UpdateScenario({{"version", "3.0.64"}});
        // The second host lets the simulator also answer under a name that contains "api".
        s["hosts"] = {"myapi.quorvane.example"};
        return s;
    }());
    for (const char* host : {"orch.quorvane.example", "myapi.quorvane.example"}) {
        m_sim->RequestJournal().Clear();
        m_param.m_strAuthUrl = QString("http://%1/api/mobile/v2/auth").arg(host);
        Check();
        const auto asked = Of("upgrade");
        ASSERT_EQ(asked.size(), 1u) << host;
        EXPECT_EQ(asked[0].method, "GET");
        EXPECT_EQ(asked[0].url, std::string("http://") + host +
                                    "/s/mobile/v1/upgrade?customerId=10086&type=Quorvane&model=windows"
                                    "&version=3.0.64")
            << "libcurl sends an escaped dot as the dot itself";
    }
    // Two checks, one report each.
    EXPECT_EQ(m_window.reports.size(), 2u);
}

TEST_F(UpgradeCheckTest, NoApiInTheAddressAsksNothing) {
    m_param.m_strAuthUrl = "http://orch.quorvane.example/mobile/v2/auth";
    // With no "api" segment, the thread returns 1, and it does the same for a null parameter;
    // neither makes a request.
    ASSERT_EQ(UpgradeCheckThread(&m_param), 1u);
    EXPECT_EQ(UpgradeCheckThread(nullptr), 1u);
    EXPECT_TRUE(Journal().empty());
    EXPECT_TRUE(LogMessages().contains("Unable to get url for update"));
}

TEST_F(UpgradeCheckTest, SameVersionReportsWithoutDownloading) {
    // The same version as the current one: a report still comes, with the interval from the
    // answer, and there is no download even though the scenario names an installer.
    UseScenario(UpdateScenario({{"version", "3.0.64"}, {"checkingPeriod", 45}, {"releaseNote", "a\\nb"}}));
    Check();
    ASSERT_EQ(m_window.reports.size(), 1u);
    const CUpgradeInfo& r = m_window.reports[0];
    EXPECT_FALSE(r.m_bShowNewVersion);
    EXPECT_FALSE(r.m_bForceUpgrade);
    EXPECT_EQ(r.m_nCheckInterval, 45);
    EXPECT_EQ(r.m_strCurrentVersion, "3.0.64");
    EXPECT_EQ(r.m_strNewVersion, "3.0.64");
    // The address points at the TLS listener's installer even though nothing is fetched.
    EXPECT_EQ(r.m_strUrl,
              "https://" + QString::fromStdString(m_sim->TlsAddress()) + "/download/quorvane_3.0.65_all.deb");
    EXPECT_TRUE(Of("download").empty());
    EXPECT_FALSE(QFile::exists(InstallerPath()));
    EXPECT_TRUE(LogMessages().contains("Check for update completion. forceUpgrade: 0, showNewVersion 0, "
                                       "checkInterval 45 download url: " +
                                       r.m_strUrl));
}

TEST_F(UpgradeCheckTest, NewerMandatoryVersionIsDownloadedBeforeTheReport) {
    // A minVersion equal to the new version makes the update mandatory. With no checkingPeriod,
    // the interval is 600.
    UseScenario(
        UpdateScenario({{"version", "3.0.65"}, {"minVersion", "3.0.65"}, {"releaseNote", "Line 1\nLine 2"}}));
    Check();
    ASSERT_EQ(m_window.reports.size(), 1u);
    const CUpgradeInfo& r = m_window.reports[0];
    EXPECT_TRUE(r.m_bShowNewVersion);
    EXPECT_TRUE(r.m_bForceUpgrade);
    EXPECT_FALSE(r.m_bPrompted);
    EXPECT_EQ(r.m_strReleaseNote, "Line 1\r\nLine 2") << "the note's line breaks, as the prompt shows them";
    EXPECT_EQ(r.m_nCheckInterval, 600);

    // The download came first, complete, the user's own in the user's own folder.
    const auto journal = Journal();
    // Exactly the upgrade request and then the download, in that order, were made before the
    // report arrived.
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0].endpoint, "upgrade");
    EXPECT_EQ(journal[1].endpoint, "download");
    QFileInfo file(InstallerPath());
    ASSERT_TRUE(file.exists());
    EXPECT_EQ(file.size(), static_cast<qint64>(m_sim->CurrentScenario()->installerBytes.size()));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(InstallerPath()).constData(), &st), 0);
    // The installer is readable and writable only by its owner (0600), and the data folder is open
    // only to its owner (0700).
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(g_strDataDir).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // No partial download remains after a complete one.
    EXPECT_TRUE(QDir(g_strDataDir).entryList({"*.part*"}, QDir::Files).isEmpty());
}

TEST_F(UpgradeCheckTest, IgnoredVersionIsStillDownloadedAndReported) {
    // ignore only sets m_bIgnore in the report; the download and the report still happen.
    UseScenario(UpdateScenario({{"version", "3.0.65"}, {"ignore", true}}));
    Check();
    ASSERT_EQ(m_window.reports.size(), 1u);
    EXPECT_TRUE(m_window.reports[0].m_bIgnore);
    EXPECT_TRUE(m_window.reports[0].m_bShowNewVersion);
    EXPECT_FALSE(m_window.reports[0].m_bForceUpgrade);
    EXPECT_TRUE(QFile::exists(InstallerPath()));
}

TEST_F(UpgradeCheckTest, CheckingPeriodDefaultsAndFloor) {
    const struct {
        nlohmann::ordered_json period; // null: missing
        int minutes;
    } cases[] = {{5, 30}, {45, 45}, {nullptr, 600}, {-20, 30}, {0, 30}, {"soon", 30}};
    for (const auto& c : cases) {
        nlohmann::ordered_json update = {{"version", "3.0.64"}};
        if (!c.period.is_null())
            update["checkingPeriod"] = c.period;
        UseScenario(UpdateScenario(update));
        m_window.reports.clear();
        Check();
        ASSERT_EQ(m_window.reports.size(), 1u) << c.period.dump();
        EXPECT_EQ(m_window.reports[0].m_nCheckInterval, c.minutes) << c.period.dump();
    }
}

TEST_F(UpgradeCheckTest, FailuresSendNoReport) {
    const struct {
        const char* name;
        nlohmann::ordered_json scenario;
        std::vector<const char*> logLines;
    } cases[] = {
        {"status 500",
         [] {
             auto s = UpdateScenario({{"version", "3.0.65"}});
             s["failures"] = {{"upgrade", {{"status", 500}}}};
             return s;
         }(),
         {"Automatic update check failed"}},
        {"no url",
         [] {
             // The sign-in base without the installer entry, so the answer carries no download
             // address. The completion line is logged with an empty address, but no report
             // follows.
             auto s = BaseScenario();
             s["update"] = {{"version", "3.0.65"}};
             return s;
         }(),
         {"Check for update completion. forceUpgrade: 0, showNewVersion 1, checkInterval 600 download "
          "url: "}},
        {"download 404",
         [] {
             auto s = UpdateScenario({{"version", "3.0.65"}});
             s["failures"] = {{"download", {{"status", 404}}}};
             return s;
         }(),
         {"Failed to download new version with HResult 800c0005"}},
        {"download cut",
         [] {
             auto s = UpdateScenario({{"version", "3.0.65"}});
             s["failures"] = {{"download", {{"close", true}}}};
             return s;
         }(),
         {"Failed to download new version with HResult 800c0008"}},
        {"foreign package",
         UpdateScenario({{"version", "3.0.65"}}, "otherpkg"),
         {"The downloaded package is not ours: otherpkg",
          "Failed to download new version with HResult 800b0003"}},
        {"not a package",
         [] {
             auto s = UpdateScenario({{"version", "3.0.65"}});
             // A text body under an executable's name, which the Debian package check rejects.
             s["installer"] = {{"name", "setup.exe"}, {"text", "MZ not a package"}};
             return s;
         }(),
         {"The downloaded file is not a Debian package",
          "Failed to download new version with HResult 800b0003"}},
    };
    for (const auto& c : cases) {
        QFile::remove(g_strLogFile); // each row finds its own lines
        UseScenario(c.scenario);
        Check();
        EXPECT_TRUE(m_window.reports.empty()) << c.name;
        for (const char* line : c.logLines)
            EXPECT_TRUE(LogMessages().contains(line)) << c.name << "\n"
                                                      << LogMessages().join('\n').toStdString();
        // No failure leaves an installer or a partial file behind.
        EXPECT_FALSE(QFile::exists(InstallerPath())) << c.name;
        EXPECT_TRUE(QDir(g_strDataDir).entryList({"*.part*"}, QDir::Files).isEmpty()) << c.name;
    }
}

// A data folder that cannot be made the user's own: nothing is fetched or written, and the
// newer version is not offered (there is nothing to install).
TEST_F(UpgradeCheckTest, UnusableDataFolderDownloadsNothingAndSendsNoReport) {
    UseScenario(UpdateScenario({{"version", "3.0.65"}}));
    // Three unusable folders: an empty path, a regular file and a symbolic link to another folder.
    const QString elsewhere = testenv::MakeDir("elsewhere");
    const QString file = testenv::MakeDir("unusable") + "/a-file";
    const QString link = testenv::MakeDir("unusable-link") + "/data";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::link(elsewhere, link));
    const QString dataDir = g_strDataDir;
    for (const QString& folder : {QString(), file, link}) {
        SCOPED_TRACE(folder.toStdString());
        QFile::remove(g_strLogFile);
        m_sim->RequestJournal().Clear();
        // The data folder is swapped only around the check and restored right after, so
        // InstallerPath and later steps use the real folder.
        g_strDataDir = folder;
        Check();
        g_strDataDir = dataDir;
        EXPECT_TRUE(m_window.reports.empty());
        EXPECT_TRUE(Of("download").empty());
        EXPECT_TRUE(LogMessages().contains("Failed to download new version with HResult 80070005"))
            << LogMessages().join('\n').toStdString();
    }
    // The file stays empty and the link's target folder stays untouched.
    EXPECT_EQ(QFileInfo(file).size(), 0);
    EXPECT_TRUE(QDir(elsewhere).isEmpty()) << "nothing is written through the link";
    EXPECT_FALSE(QFile::exists(InstallerPath()));
}

TEST_F(UpgradeCheckTest, WithoutAReceiverTheReportGoesToTheMainWindow) {
    UseScenario(UpdateScenario({{"version", "3.0.64"}}));
    // With kNoWindow as the receiver, the report goes to the window set by SetMainWindow.
    m_param.m_hNotifyWnd = kNoWindow;
    SetMainWindow(&m_window);
    Check();
    SetMainWindow(nullptr);
    EXPECT_EQ(m_window.reports.size(), 1u);
    // No main window either: the report goes nowhere and the check still ends.
    Check();
    EXPECT_EQ(m_window.reports.size(), 1u);
}

// A download cut short, one without end and a refused one leave the installer in place untouched.
TEST(UrlDownload, IncompleteOversizedOrRefusedDownloadsNeverReplaceTheTarget) {
    const QString dir = testenv::MakeDir("downloads");
    const QString target = dir + "/setup.deb";
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("previous");
    }
    // A 64 KiB body: it falls short of the 1,000,000 bytes announced by cut and is far under the
    // 999,999,999 announced by announcedLarge.
    const std::string chunk(64 * 1024, 'x');
    RawHttpServer cut("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n", chunk);
    RawHttpServer announcedLarge("HTTP/1.1 200 OK\r\nContent-Length: 999999999\r\n\r\n", chunk);
    RawHttpServer endless("HTTP/1.1 200 OK\r\nTransfer-Encoding: identity\r\n\r\n", chunk, true);
    RawHttpServer whole("HTTP/1.1 200 OK\r\nContent-Length: 65536\r\n\r\n", chunk);
    // Unset so that the downloads connect directly to the loopback servers.
    unsetenv("http_proxy");

    const auto targetText = [&] {
        QFile f(target);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
    };

    UrlDownloadOptions options;
    // A 1 MiB cap: announcedLarge is over it as announced, and the endless body passes it after
    // about sixteen 64 KiB chunks.
    options.maxBytes = 1 << 20;
    EXPECT_EQ(UrlDownloadToFile(cut.Url("/a"), target, options), INET_E_DOWNLOAD_FAILURE);
    EXPECT_EQ(targetText(), "previous") << "cut short";
    EXPECT_EQ(UrlDownloadToFile(announcedLarge.Url("/a"), target, options), DOWNLOAD_E_TOO_LARGE);
    EXPECT_EQ(targetText(), "previous") << "announced too large";
    EXPECT_EQ(UrlDownloadToFile(endless.Url("/a"), target, options), DOWNLOAD_E_TOO_LARGE);
    EXPECT_EQ(targetText(), "previous") << "without end";
    // accept is given the temporary file's path; here it passes only a whole 65,536-byte body,
    // which then replaces the target.
    options.accept = [](const QString& temp) { return QFileInfo(temp).size() == 65536; };
    EXPECT_EQ(UrlDownloadToFile(whole.Url("/a"), target, options), 0u);
    EXPECT_EQ(QFileInfo(target).size(), 65536);
    // A refusing accept leaves the earlier 65,536-byte target in place.
    options.accept = [](const QString&) { return false; };
    EXPECT_EQ(UrlDownloadToFile(whole.Url("/b"), target, options), DOWNLOAD_E_REFUSED);
    EXPECT_EQ(QFileInfo(target).size(), 65536);
    // Port 1 on loopback, where the test expects the connection to be refused.
    EXPECT_EQ(UrlDownloadToFile("http://127.0.0.1:1/none", target, options), INET_E_CANNOT_CONNECT);
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{"setup.deb"}) << "no temporary file is left";
}

} // namespace
