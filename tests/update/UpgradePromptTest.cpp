// What the windows do with a report: the login window offers at once and runs the install step;
// the main window's prompt decides by m_bPrompted and the mode, takes the tunnel down before the
// install step starts and re-arms the periodic check. The install step's outcomes come through
// the process-start seam.
#include "UpdateTestSupport.h"
#include "WindowTestSupport.h"

#include "core/Log.h"
#include "platform/desktop/ProcessStart.h"
#include "platform/files/Profile.h"
#include "res/Resources.h"
#include "signin/CLoginDlg.h"
#include "support/UpgradeReports.h"
#include "update/CCheckUpgradeDlg.h"
#include "update/UpgradePrompt.h"

#include <QFile>
#include <QTimer>

using namespace signintest;
using namespace updatetest;

namespace {

const QString kSettings = QStringLiteral("Settings");

// Answers the next prompt that opens, by its buttons: IDOK "Upgrade", IDCANCEL "Later". Counts
// the prompts seen.
class PromptAnswerer {
public:
    explicit PromptAnswerer(INT_PTR answer) {
        QObject::connect(&m_timer, &QTimer::timeout, [this, answer] {
            auto* dlg = FindOpenDialog<CCheckUpgradeDlg>();
            // A later prompt may live at the same address: the mark tells them apart.
            if (!dlg || dlg->property("answered").toBool())
                return;
            dlg->setProperty("answered", true);
            ++prompts;
            forced = dlg->m_btnForce.isVisible();
            if (answer == IDOK)
                (forced ? dlg->m_btnForce : dlg->m_btnUpgrade).click();
            else
                dlg->m_btnLater.click();
        });
        m_timer.start(10);
    }
    int prompts = 0;
    bool forced = false;

private:
    QTimer m_timer;
};

// pkexec by its absolute path, never looked up; the step with the offered version and the file.
const QStringList InstallCommandLine() {
    return {"/usr/bin/pkexec", "/usr/libexec/quorvane/quorvane-install", "3.0.65", InstallerPath()};
}

ProcessRun Ended(int exitCode, const QString& lastError = {}) {
    ProcessRun run;
    run.started = true;
    run.exitCode = exitCode;
    run.lastError = lastError;
    return run;
}

class LoginWindowUpdateTest : public SimFixture {
protected:
    void SetUp() override {
        SimFixture::SetUp();
        m_authority.ServeTls(*m_sim); // the installer comes over HTTPS
        SetRegistryKey(QStringLiteral("Orvix Networks"));
        WriteProfileInt(kSettings, "AgreePrivacyPolicy", 1);
        WriteProfileString(kSettings, "CustomerId", "10086");
        WriteProfileString(kSettings, "AuthUrl", "http://orch.quorvane.example/api/mobile/v2/auth");
        g_upgradeInfo = CUpgradeInfo();
    }
    TestAuthority m_authority;
    ScopedClock m_clock;
    ProcessStartCapture m_starts;
};

TEST_F(LoginWindowUpdateTest, NewerVersionIsOfferedAndAnInstalledUpgradeEndsTheWindow) {
    UseScenario(UpdateScenario({{"version", "3.0.65"}, {"minVersion", "3.0.65"}}));
    PromptAnswerer answer(IDOK);
    CLoginDlg login;
    const INT_PTR result = RunModal(login, [&] { RunUntil([&] { return !login.isVisible(); }); });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(answer.prompts, 1);
    EXPECT_TRUE(answer.forced) << "a mandatory version shows the single wide button";
    EXPECT_TRUE(g_upgradeInfo.m_bPrompted);
    const auto starts = m_starts.Starts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].commandLine, InstallCommandLine());
    EXPECT_TRUE(starts[0].waited) << "the outcome is waited for";
    EXPECT_TRUE(QFile::exists(InstallerPath()));
}

TEST_F(LoginWindowUpdateTest, LaterOrAnUpgradeThatDidNotHappenLeavesTheLoginWindowOpen) {
    UseScenario(UpdateScenario({{"version", "3.0.65"}}));
    const struct {
        const char* name;
        INT_PTR choice;
        ProcessRun run;
        const char* logLine; // null: no install step
    } cases[] = {
        {"later", IDCANCEL, {}, nullptr},
        {"prompt dismissed", IDOK, Ended(126),
         "Upgrade to 3.0.65: the administrator prompt was dismissed (exit code 126)"},
        {"downgrade refused", IDOK, Ended(9, "quorvane-install: version 3.0.65 is not newer"),
         "Upgrade to 3.0.65: the install step refused the package (exit code 9): quorvane-install: version "
         "3.0.65 "
         "is not newer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t startsBefore = m_starts.Starts().size();
        if (c.logLine)
            m_starts.AnswerRun(c.run);
        PromptAnswerer answer(c.choice);
        CLoginDlg login;
        const INT_PTR result = RunModal(login, [&] {
            RunUntil([&] { return answer.prompts == 1 && (!c.logLine || login.m_btnMessage.isVisible()); });
        });
        EXPECT_EQ(result, kScriptLeftOpen);
        EXPECT_EQ(m_starts.Starts().size(), startsBefore + (c.logLine ? 1 : 0));
        if (c.logLine) {
            EXPECT_EQ(login.m_btnMessage.text(), "The upgrade did not happen");
            EXPECT_TRUE(LogMessages().contains(c.logLine)) << LogMessages().join('\n').toStdString();
        }
    }
}

TEST_F(LoginWindowUpdateTest, IgnoredVersionIsKeptButNotOffered) {
    UseScenario(UpdateScenario({{"version", "3.0.65"}, {"ignore", true}}));
    PromptAnswerer answer(IDCANCEL);
    CLoginDlg login;
    RunModal(login, [&] { RunUntil([&] { return g_upgradeInfo.m_strNewVersion == "3.0.65"; }); });
    EXPECT_EQ(answer.prompts, 0);
    EXPECT_TRUE(g_upgradeInfo.m_bIgnore);
    EXPECT_FALSE(g_upgradeInfo.m_bPrompted);
    EXPECT_FALSE(IsNewVersionKnown(g_upgradeInfo)) << "the About page keeps its button hidden";
}

TEST_F(LoginWindowUpdateTest, AutomaticSignInChecksNothing) {
    UseScenario(UpdateScenario({{"version", "3.0.65"}}));
    WriteProfileString(kSettings, "Username", "alice");
    WriteProfileString(kSettings, "Password", "Alice-2024");
    CLoginDlg login;
    EXPECT_EQ(RunModal(login, [&] { RunUntil([&] { return !login.isVisible(); }); }), IDOK);
    for (const auto& e : Journal())
        EXPECT_NE(e.endpoint, "upgrade");
}

// The main window's side, with a host that records what the prompt asks of the window.
class FakeMainWindow : public CUpgradePromptHost {
public:
    explicit FakeMainWindow(ProcessStartCapture& starts) : m_starts(starts) {}
    void SetUpdateTimer(UINT periodMs) override { calls.push_back("timer " + std::to_string(periodMs)); }
    void KillUpdateTimer() override { calls.push_back("kill"); }
    void ShowForPrompt() override { calls.push_back("show"); }
    void SetRunningPrompt(CCheckUpgradeDlg* p) override {
        if (p)
            calls.push_back("prompt");
        running = p;
    }
    void PrepareForInstaller() override {
        calls.push_back("disconnect");
        startsWhenPrepared = m_starts.Starts().size();
    }
    // The step runs here at once (the main window's own worker is tested with the window).
    bool StartInstaller(const QString& version) override {
        calls.push_back("install");
        if (!startable)
            return false;
        FinishUpgrade(*this, RunInstaller(InstallerPath(), version));
        return true;
    }
    void EndForInstaller() override { calls.push_back("end"); }
    void RecoverFromInstaller() override { calls.push_back("recover"); }
    bool startable = true;

    std::vector<std::string> calls;
    CCheckUpgradeDlg* running = nullptr;
    std::size_t startsWhenPrepared = 99;

private:
    ProcessStartCapture& m_starts;
};

class MainWindowPromptTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstallResources();
        InitLog();
        g_upgradeInfo = CUpgradeInfo();
    }
    ProcessStartCapture m_starts;
    FakeMainWindow m_window{m_starts};
};

using Calls = std::vector<std::string>;

TEST_F(MainWindowPromptTest, AfterTheLoginWindowsOfferOnlyTheButtonOpensThePrompt) {
    // The login window offered 3.0.65 and the user chose Later.
    g_upgradeInfo = UpgradeReport(true);
    g_upgradeInfo.m_bPrompted = true;
    PromptAnswerer later(IDCANCEL);

    // The main window's own report keeps the flag; the automatic offer holds back.
    ASSERT_TRUE(StoreMainWindowReport(std::make_unique<CUpgradeInfo>(UpgradeReport(true)).get()));
    EXPECT_FALSE(StoreMainWindowReport(nullptr));
    EXPECT_TRUE(g_upgradeInfo.m_bPrompted);
    EXPECT_TRUE(IsNewVersionKnown(g_upgradeInfo));
    EXPECT_EQ(NewVersionButtonText(g_upgradeInfo), "Discover A New Version V3.0.65");
    PromptUpgrade(m_window, g_upgradeInfo, PromptMode::Automatic);
    EXPECT_EQ(m_window.calls, (Calls{"kill", "timer 3600000"}));
    EXPECT_EQ(later.prompts, 0);

    // A click on the About page's button opens it and clears the flag ...
    m_window.calls.clear();
    PromptUpgrade(m_window, g_upgradeInfo, PromptMode::OnRequest);
    EXPECT_EQ(m_window.calls, (Calls{"kill", "show", "prompt", "timer 3600000"}));
    EXPECT_EQ(later.prompts, 1);
    EXPECT_FALSE(g_upgradeInfo.m_bPrompted);
    EXPECT_EQ(m_window.running, nullptr);

    // ... so the next report is offered by itself again.
    StoreMainWindowReport(std::make_unique<CUpgradeInfo>(UpgradeReport(true)).get());
    PromptUpgrade(m_window, g_upgradeInfo, PromptMode::Automatic);
    EXPECT_EQ(later.prompts, 2);
    EXPECT_TRUE(m_starts.Starts().empty());
}

TEST_F(MainWindowPromptTest, NothingNewOrIgnoredOffersNothingButRearmsTheCheck) {
    PromptAnswerer later(IDCANCEL);
    const struct {
        CUpgradeInfo report;
        const char* timer;
    } cases[] = {{UpgradeReport(false, 45), "timer 2700000"},
                 {UpgradeReport(true, 45, true), "timer 2700000"},
                 {UpgradeReport(false, 40000), "timer 2147483647"}};
    for (const auto& c : cases) {
        m_window.calls.clear();
        StoreMainWindowReport(&c.report);
        PromptUpgrade(m_window, g_upgradeInfo, PromptMode::OnRequest);
        EXPECT_EQ(m_window.calls, (Calls{"kill", c.timer}));
    }
    EXPECT_EQ(later.prompts, 0);
}

TEST_F(MainWindowPromptTest, UpgradeTakesTheTunnelDownBeforeTheInstallerStarts) {
    PromptAnswerer upgrade(IDOK);
    StoreMainWindowReport(std::make_unique<CUpgradeInfo>(UpgradeReport(true)).get());
    PromptUpgrade(m_window, g_upgradeInfo, PromptMode::Automatic);
    EXPECT_EQ(m_window.calls,
              (Calls{"kill", "show", "prompt", "disconnect", "install", "end", "timer 3600000"}));
    EXPECT_EQ(m_window.startsWhenPrepared, 0u) << "nothing started before the tunnel was down";
    const auto starts = m_starts.Starts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].commandLine, InstallCommandLine());
    EXPECT_TRUE(LogMessages().contains("The path of new version is " + g_strDataDir));
    EXPECT_TRUE(LogMessages().contains("Upgrade to 3.0.65: the new version is installed (exit code 0)"));

    // No worker for the step: the window stays (no end), recovers, and checks again later.
    m_window.calls.clear();
    m_window.startable = false;
    PromptUpgrade(m_window, g_upgradeInfo, PromptMode::OnRequest);
    EXPECT_EQ(m_window.calls,
              (Calls{"kill", "show", "prompt", "disconnect", "install", "recover", "timer 3600000"}));
    EXPECT_TRUE(LogMessages().contains("Upgrade to 3.0.65: the install step could not be started"));
}

// pkexec's two codes, the step's refusals and failures, and a run that never ended: only exit
// code 0 counts as installed.
TEST(InstallOutcomes, EveryEndOtherThanInstalledIsAnUpgradeThatDidNotHappen) {
    ProcessRun notStarted;
    ProcessRun hung;
    hung.started = true;
    hung.timedOut = true;
    ProcessRun killed;
    killed.started = true; // ended by a signal: no exit code
    const struct {
        ProcessRun run;
        InstallOutcome outcome;
    } cases[] = {
        {Ended(0), InstallOutcome::Installed},
        {Ended(126), InstallOutcome::Dismissed},
        {Ended(127), InstallOutcome::NotAuthorized},
        {Ended(4), InstallOutcome::Refused},
        {Ended(6), InstallOutcome::Refused},
        {Ended(9), InstallOutcome::Refused},
        {Ended(2), InstallOutcome::Failed},
        {Ended(3), InstallOutcome::Failed},
        {Ended(10), InstallOutcome::Failed},
        {Ended(11), InstallOutcome::Failed},
        {Ended(1), InstallOutcome::Failed},
        {killed, InstallOutcome::Failed},
        {hung, InstallOutcome::TimedOut},
        {notStarted, InstallOutcome::NotStarted},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OutcomeOfInstallRun(c.run), c.outcome) << c.run.exitCode << " " << c.run.timedOut;
}

} // namespace
