// What the windows do with a report: the login window offers at once and starts the installer;
// the main window's prompt decides by m_bPrompted and the mode, takes the tunnel down before the
// installer starts and re-arms the periodic check.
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

const QStringList InstallCommandLine() {
    return {"pkexec", "/usr/bin/apt-get", "install", "-y", InstallerPath()};
}

class LoginWindowUpdateTest : public SimFixture {
protected:
    void SetUp() override {
        SimFixture::SetUp();
        SetRegistryKey(QStringLiteral("Orvix Networks"));
        WriteProfileInt(kSettings, "AgreePrivacyPolicy", 1);
        WriteProfileString(kSettings, "CustomerId", "10086");
        WriteProfileString(kSettings, "AuthUrl", "http://orch.quorvane.example/api/mobile/v2/auth");
        g_upgradeInfo = CUpgradeInfo();
    }
    ScopedClock m_clock;
    ProcessStartCapture m_starts;
};

TEST_F(LoginWindowUpdateTest, NewerVersionIsOfferedAndUpgradeStartsTheInstallerAndEndsTheWindow) {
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
    EXPECT_TRUE(QFile::exists(InstallerPath()));
}

TEST_F(LoginWindowUpdateTest, LaterOrARefusedStartLeavesTheLoginWindowOpen) {
    UseScenario(UpdateScenario({{"version", "3.0.65"}}));
    for (INT_PTR choice : {INT_PTR(IDCANCEL), INT_PTR(IDOK)}) {
        m_starts.Answer(false); // pkexec missing or the elevation refused
        PromptAnswerer answer(choice);
        CLoginDlg login;
        const INT_PTR result = RunModal(login, [&] { RunUntil([&] { return answer.prompts == 1; }); });
        EXPECT_EQ(result, kScriptLeftOpen) << choice;
        EXPECT_EQ(m_starts.Starts().size(), choice == IDOK ? 1u : 0u);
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
    void EndForInstaller() override { calls.push_back("end"); }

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
    EXPECT_EQ(m_window.calls, (Calls{"kill", "show", "prompt", "disconnect", "end", "timer 3600000"}));
    EXPECT_EQ(m_window.startsWhenPrepared, 0u) << "nothing started before the tunnel was down";
    const auto starts = m_starts.Starts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].commandLine, InstallCommandLine());
    EXPECT_TRUE(LogMessages().contains("The path of new version is " + g_strDataDir));

    // A refused start: the window stays (no end), disconnected, and checks again later.
    m_window.calls.clear();
    m_starts.Answer(false);
    PromptUpgrade(m_window, g_upgradeInfo, PromptMode::OnRequest);
    EXPECT_EQ(m_window.calls, (Calls{"kill", "show", "prompt", "disconnect", "timer 3600000"}));
}

} // namespace
