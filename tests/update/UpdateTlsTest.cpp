// The update over HTTPS: the check and the installer's download both check the certificate's
// chain, dates and host name, the installer never comes over plain HTTP, and a redirect never
// leads out of HTTPS. Each refusal ends without a report, so nothing is offered.
#include "UpdateTestSupport.h"

#include "core/Log.h"

#include <QDir>
#include <QFile>

using namespace signintest;
using namespace updatetest;

namespace {

class UpdateTlsTest : public SimFixture {
protected:
    // The version and customer id match the scenario's account, and reports go to the fixture's
    // own window.
    void SetUp() override {
        SimFixture::SetUp();
        m_param.m_strVersion = "3.0.64";
        m_param.m_strCustomerId = "10086";
        m_param.m_hNotifyWnd = m_window.GetSafeHwnd();
    }
    void Check() {
        // Earlier reports are cleared, so each row or check sees only its own report.
        m_window.reports.clear();
        auto worker = StartUpgradeCheck(m_param);
        ASSERT_TRUE(worker);
        // Waits, with RunUntil, until the worker reports that it has finished.
        ASSERT_TRUE(RunUntil([&] { return worker->IsFinished(); }));
    }
    // The function is static and takes the simulator, so it filters the journal of any instance,
    // not only the fixture's.
    static std::vector<JournalEntry> Of(ServiceSimulator& sim, const std::string& endpoint) {
        std::vector<JournalEntry> out;
        for (const auto& e : sim.RequestJournal().Entries())
            if (e.endpoint == endpoint)
                out.push_back(e);
        return out;
    }
    // True when neither the installer nor any .part temporary file remains in the data folder.
    bool NothingKept() const {
        return !QFile::exists(InstallerPath()) &&
               QDir(g_strDataDir).entryList({"*.part*"}, QDir::Files).isEmpty();
    }
    TestAuthority m_authority;
    CUpgradeCheckParam m_param;
    ReportWindow m_window;
};

// The check asks a simulator in TLS mode directly, by name or by address; an accepted peer then
// hands out the installer on the same listener, by address.
TEST_F(UpdateTlsTest, CheckAndDownloadAcceptOnlyACertificateForTheHostFromATrustedAuthority) {
    const TestPki& pki = m_authority.Pki();
    const struct {
        const char* name;
        QString cert, key;
        const char* host;
        bool accepted;
    } cases[] = {
        {"right name", pki.goodCert, pki.goodKey, kTestCertHostName, true},
        {"address entry", pki.goodCert, pki.goodKey, kTestCertAddress, true},
        {"wrong name", pki.wrongNameCert, pki.wrongNameKey, kTestCertHostName, false},
        {"wrong name by address", pki.wrongNameCert, pki.wrongNameKey, kTestCertAddress, false},
        {"expired", pki.expiredCert, pki.expiredKey, kTestCertHostName, false},
        {"unknown authority", pki.strangerCert, pki.strangerKey, kTestCertHostName, false},
        {"self-signed", pki.selfSignedCert, pki.selfSignedKey, kTestCertAddress, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(g_strLogFile); // each row finds its own lines
        std::string error;
        // Each row gets a new simulator, started plain and then given a TLS listener with the
        // row's certificate. The check then asks that listener over HTTPS by the row's host.
        auto scenario = Scenario::Parse(UpdateScenario({{"version", "3.0.65"}}).dump(), "tls", ".", &error);
        ASSERT_TRUE(scenario) << error;
        ServiceSimulator orchestrator(scenario);
        ASSERT_TRUE(orchestrator.Start("127.0.0.1", 0, &error)) << error;
        const int port = m_authority.ServeTls(orchestrator, c.cert, c.key);
        // The host is a name or an address, and the port is the TLS listener's, so the same
        // certificate is tried under both forms.
        m_param.m_strAuthUrl = QStringLiteral("https://%1:%2/api/mobile/v2/auth").arg(c.host).arg(port);
        Check();
        if (c.accepted) {
            // An accepted peer yields one report and exactly one download request. The installer
            // is removed so that the next row starts without it.
            ASSERT_EQ(m_window.reports.size(), 1u);
            EXPECT_TRUE(m_window.reports[0].m_bShowNewVersion);
            EXPECT_EQ(Of(orchestrator, "download").size(), 1u);
            EXPECT_TRUE(QFile::exists(InstallerPath()));
            QFile::remove(InstallerPath());
        } else {
            EXPECT_TRUE(m_window.reports.empty());
            EXPECT_TRUE(orchestrator.RequestJournal().Entries().empty())
                << "no request crossed the handshake";
            EXPECT_TRUE(LogMessages().contains("Automatic update check failed"));
            EXPECT_TRUE(NothingKept());
        }
        orchestrator.Stop();
    }
}

// The check itself is fine (plain, through the proxy); the installer's address is what is wrong.
TEST_F(UpdateTlsTest, InstallerOnlyOverHttpsWithTheFullChecks) {
    // A second simulator with the same scenario serves TLS with the wrong-name certificate; its
    // port goes into the third case's installer address.
    ServiceSimulator wrongName(m_sim->CurrentScenario());
    std::string error;
    ASSERT_TRUE(wrongName.Start("127.0.0.1", 0, &error)) << error;
    const int wrongPort =
        m_authority.ServeTls(wrongName, m_authority.Pki().wrongNameCert, m_authority.Pki().wrongNameKey);
    // The fixture's simulator serves the good certificate, for rows whose download goes over
    // HTTPS.
    m_authority.ServeTls(*m_sim);
    // The check itself goes over plain HTTP to the simulator's name, so only the installer's
    // address decides each row.
    m_param.m_strAuthUrl = "http://orch.quorvane.example/api/mobile/v2/auth";

    const struct {
        const char* name;
        nlohmann::ordered_json update;
        nlohmann::ordered_json downloadRule; // null: none
        const char* logLine;
        size_t httpsDownloads, plainDownloads;
    } cases[] = {
        {"plain address",
         {{"version", "3.0.65"}, {"url", "http://${listen}/download/quorvane_3.0.65_all.deb"}},
         nullptr,
         "The installer's address is not HTTPS; it is not downloaded: http://",
         0,
         0},
        {"redirect down to http",
         {{"version", "3.0.65"}},
         {{"status", 302}, {"location", "http://${listen}/download/quorvane_3.0.65_all.deb"}, {"times", 1}},
         "Failed to download new version with HResult 800c000d",
         1,
         0},
        {"certificate for another host",
         {{"version", "3.0.65"},
          {"url", QStringLiteral("https://127.0.0.1:%1/download/quorvane_3.0.65_all.deb")
                      .arg(wrongPort)
                      .toStdString()}},
         nullptr,
         "Failed to download new version with HResult 800c0019",
         0,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(g_strLogFile);
        auto s = UpdateScenario(c.update);
        if (!c.downloadRule.is_null())
            s["failures"] = {{"download", c.downloadRule}};
        UseScenario(s);
        // The journal is cleared for each row, so the download counts cover that row only.
        m_sim->RequestJournal().Clear();
        Check();
        EXPECT_TRUE(m_window.reports.empty()) << "nothing is offered";
        const QString log = LogMessages().join('\n');
        EXPECT_TRUE(log.contains(c.logLine)) << log.toStdString();
        size_t https = 0, plain = 0;
        for (const auto& e : Of(*m_sim, "download"))
            (e.url.rfind("https://", 0) == 0 ? https : plain)++;
        EXPECT_EQ(https, c.httpsDownloads);
        EXPECT_EQ(plain, c.plainDownloads);
        EXPECT_TRUE(NothingKept());
    }
    EXPECT_TRUE(Of(wrongName, "download").empty()) << "the handshake failed before any request";
    wrongName.Stop();
}

} // namespace
