// The client program ended (SIGTERM, which closes the main window) while its connect worker is
// inside a dial of the NetworkManager backend, against the fake NetworkManager on a private bus
// and the simulator for the service. The program, built with AddressSanitizer, must end cleanly
// (no report, exit code 0), within its bounded wait, and leave no tunnel and no agent behind.
#include "nm/FakeNetworkManager.h"

#include "platform/files/SettingsStore.h"
#include "services/sim/ServiceSimulator.h"
#include "support/RunScenario.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <string>

namespace {

const QString kSection = QStringLiteral("HKEY_CURRENT_USER\\Software\\Orvix Networks\\quorvane\\Settings");

bool WaitFor(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

class ProgramEndDuringDial : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_home.isValid());
        ASSERT_TRUE(m_fake.Start()) << m_fake.Error().toStdString();
        std::string error;
        // The runs' own scenario: alice signs in and the main window connects by itself; its
        // gateway is only a name for the profile (the fake NetworkManager never reaches it).
        const auto scenario = Scenario::Parse(netnsrun::kScenario, "program end scenario", ".", &error);
        ASSERT_TRUE(scenario) << error;
        m_sim = std::make_unique<ServiceSimulator>(scenario);
        ASSERT_TRUE(m_sim->Start("127.0.0.1", 0, &error)) << error;

        // A user who agreed and whose password is kept: the client signs in and connects by itself.
        for (const char* sub : {"/config/Orvix Networks", "/state", "/runtime"})
            ASSERT_TRUE(QDir().mkpath(m_home.path() + sub));
        QFile::setPermissions(m_home.path() + "/runtime",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QByteArray seeded = "REGEDIT4\n\n[" + kSection.toUtf8() + "]\n";
        for (const auto& [name, value] :
             {std::pair{"CustomerId", "10086"}, std::pair{"Username", "alice@example.com"},
              std::pair{"Password", "Alice-2024"},
              std::pair{"AuthUrl", "http://orch.quorvane.example/api/mobile/v2/auth"}})
            seeded += SettingsStore::TextLine(QString::fromLatin1(name), QString::fromLatin1(value)) + '\n';
        seeded += SettingsStore::NumberLine(QStringLiteral("AgreePrivacyPolicy"), 1) + '\n';
        QFile settings(SettingsPath());
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        ASSERT_EQ(settings.write(seeded), seeded.size());
    }

    void TearDown() override {
        if (m_client.state() != QProcess::NotRunning) {
            m_client.kill();
            m_client.waitForFinished(10000);
        }
        if (m_sim)
            m_sim->Stop();
    }

    QString SettingsPath() const { return m_home.path() + "/config/Orvix Networks/quorvane.reg"; }

    QByteArray Log() const {
        QFile log(m_home.path() + "/state/quorvane/log");
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }

    void StartClient() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString home = m_home.path();
        env.insert("HOME", home);
        env.insert("XDG_CONFIG_HOME", home + "/config");
        env.insert("XDG_STATE_HOME", home + "/state");
        env.insert("XDG_RUNTIME_DIR", home + "/runtime");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("http_proxy", QStringLiteral("http://127.0.0.1:%1").arg(m_sim->Port()));
        for (const char* name : {"HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"})
            env.remove(name);
        env.insert("QUORVANE_DIALUP", "networkmanager");
        env.insert("DBUS_SYSTEM_BUS_ADDRESS", m_fake.Address());
        // No route helper and no keyring of this machine's.
        env.insert("QUORVANE_ROUTED_SOCKET", home + "/runtime/no-route-helper.sock");
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home + "/runtime/no-session-bus");
        // Freed memory is overwritten at once, so a read of a destroyed object goes wrong visibly
        // even where the sanitizer does not look (inside the toolkit's own code).
        env.insert("ASAN_OPTIONS", "detect_leaks=0:max_free_fill_size=1048576:free_fill_byte=85");
        m_client.setProcessEnvironment(env);
        m_client.setProcessChannelMode(QProcess::MergedChannels);
        m_client.start(QStringLiteral(QUORVANE_CLIENT_PROGRAM), {});
        ASSERT_TRUE(m_client.waitForStarted(10000));
    }

    // SIGTERM, as the session's end sends it; how long the program took to end, or -1.
    qint64 Terminate() {
        QElapsedTimer took;
        took.start();
        ::kill(static_cast<pid_t>(m_client.processId()), SIGTERM);
        if (!m_client.waitForFinished(30000))
            return -1;
        return took.elapsed();
    }

    // The program ended by itself with code 0 and no sanitizer report.
    void ExpectCleanEnd() {
        const QByteArray output = m_client.readAll();
        EXPECT_EQ(m_client.exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_EQ(m_client.exitCode(), 0) << output.toStdString();
        EXPECT_FALSE(output.contains("AddressSanitizer")) << output.toStdString();
        // Nothing of the dial stays with NetworkManager: no tunnel (one asked to end may take its
        // plugin's time), no agent with our secrets.
        EXPECT_TRUE(WaitFor([&] { return m_fake.ActiveConnections().isEmpty(); }, 15000))
            << m_fake.Journal().join('\n').toStdString();
        EXPECT_TRUE(WaitFor([&] { return m_fake.Agents() == 0; }, 5000));
        // The settings file is whole and keeps what the run stored.
        QFile settings(SettingsPath());
        ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
        const QByteArray stored = settings.readAll();
        EXPECT_TRUE(stored.startsWith("REGEDIT4\n")) << stored.toStdString();
        EXPECT_TRUE(stored.contains("\"AuthToken\"=\"tok-alice\"")) << stored.toStdString();
    }

    QTemporaryDir m_home;
    FakeNetworkManager m_fake;
    std::unique_ptr<ServiceSimulator> m_sim;
    QProcess m_client;
};

// NetworkManager holds the activation: the close hangs the dial up, which returns at once, and
// the program ends without waiting for it.
TEST_F(ProgramEndDuringDial, WhileNetworkManagerHoldsTheActivation) {
    m_fake.SetScript(R"({"outcome": "hang"})");
    ASSERT_NO_FATAL_FAILURE(StartClient());
    ASSERT_TRUE(m_fake.WaitForJournal("GetSecrets answered", 1, 30000)) << Log().toStdString();

    const qint64 took = Terminate();
    ASSERT_GE(took, 0) << "the program did not end";
    EXPECT_LT(took, 3000) << Log().toStdString();
    ExpectCleanEnd();
    EXPECT_TRUE(m_fake.Journal().join('\n').contains("DeactivateConnection"));
    EXPECT_FALSE(Log().contains("worker(s) still running")) << Log().toStdString();
}

// NetworkManager restarted under the tunnel, and the redial waits for the connection it kept to
// end (its plugin takes its time): the close hangs that dial up too, at once.
TEST_F(ProgramEndDuringDial, WhileARedialWaitsForTheOldConnectionToEnd) {
    ASSERT_NO_FATAL_FAILURE(StartClient());
    ASSERT_TRUE(WaitFor([&] { return Log().contains(" Connected\n"); }, 30000)) << Log().toStdString();
    const QStringList before = m_fake.ActiveConnections();
    ASSERT_EQ(before.size(), 1);

    m_fake.SetScript(R"({"outcome": "activate", "end-after-ms": 8000})");
    m_fake.Leave();
    ASSERT_TRUE(WaitFor([&] { return Log().contains("waiting up to 30 s"); }, 20000)) << Log().toStdString();
    m_fake.ComeBack();
    ASSERT_TRUE(m_fake.WaitForJournal("DeactivateConnection " + before.first(), 1, 20000))
        << Log().toStdString();
    QThread::msleep(300); // inside the wait for the old connection to end

    const qint64 took = Terminate();
    ASSERT_GE(took, 0) << "the program did not end";
    EXPECT_LT(took, 3000) << Log().toStdString();
    EXPECT_FALSE(Log().contains("worker(s) still running")) << Log().toStdString();
    EXPECT_EQ(m_fake.JournalCount("ActivateConnection"), 1) << "no activation after the hang-up";
    ExpectCleanEnd();
}

// NetworkManager does not answer a call of the dial (the agent's registration), so the dial's
// worker outlasts the program's bounded wait: the program ends then, without tearing down what
// that worker still uses.
TEST_F(ProgramEndDuringDial, WhileNetworkManagerDoesNotAnswerTheDial) {
    m_fake.SetScript(R"({"outcome": "activate", "register-no-reply": true})");
    ASSERT_NO_FATAL_FAILURE(StartClient());
    ASSERT_TRUE(m_fake.WaitForJournal("RegisterAgent", 1, 30000)) << Log().toStdString();

    const qint64 took = Terminate();
    ASSERT_GE(took, 0) << "the program did not end";
    // The close's join and the end's bounded wait, not the call's own time-out.
    EXPECT_LT(took, 9000) << Log().toStdString();
    EXPECT_TRUE(Log().contains("Exiting with 1 worker(s) still running")) << Log().toStdString();
    ExpectCleanEnd();
    EXPECT_EQ(m_fake.JournalCount("ActivateConnection"), 0);
}

} // namespace
