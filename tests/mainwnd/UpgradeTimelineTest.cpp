// The main window's update timeline on the manual clock: the report stored and offered a second
// later (or only labelled when the login window offered it already), the About page's button
// opening the prompt, the periodic check re-armed at the period of the last report, and Upgrade
// taking the tunnel down before the installer starts.
#include "MainWndTestSupport.h"

#include "platform/desktop/ProcessStart.h"
#include "support/UpgradeReports.h"
#include "update/CCheckUpgradeDlg.h"
#include "update/UpgradeCheck.h"
#include "update/UpgradePrompt.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

using namespace mainwndtest;

namespace {

constexpr std::int64_t kMinute = 60000;

// Answers each prompt that opens by its buttons (IDOK: Upgrade, IDCANCEL: Later) and counts them.
class PromptAnswerer {
public:
    explicit PromptAnswerer(INT_PTR answer) {
        QObject::connect(&m_timer, &QTimer::timeout, [this, answer] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* dlg = dynamic_cast<CCheckUpgradeDlg*>(w);
                if (!dlg || !dlg->isVisible() || dlg->property("answered").toBool())
                    continue;
                dlg->setProperty("answered", true);
                ++prompts;
                if (answer == IDOK)
                    (dlg->m_btnForce.isVisible() ? dlg->m_btnForce : dlg->m_btnUpgrade).click();
                else
                    dlg->m_btnLater.click();
            }
        });
        m_timer.start(10);
    }
    int prompts = 0;

private:
    QTimer m_timer;
};

// Records what the window looked like when it was made ready for the installer.
class UpgradeMainDlg : public TestMainDlg {
public:
    explicit UpgradeMainDlg(const ProcessStartCapture& starts) : m_starts(starts) {}
    int stateWhenReady = -1;
    std::size_t startsWhenReady = 99;
    bool ended = false;

protected:
    void PrepareForInstaller() override {
        CMainDlg::PrepareForInstaller();
        stateWhenReady = m_nConnState;
        startsWhenReady = m_starts.Starts().size();
    }
    void EndForInstaller() override {
        ended = true;
        CMainDlg::EndForInstaller();
    }

private:
    const ProcessStartCapture& m_starts;
};

class UpgradeTimeline : public MainWndFixture {
protected:
    void SetUp() override {
        MainWndFixture::SetUp();
        g_upgradeInfo = CUpgradeInfo();
    }
    void TearDown() override {
        g_upgradeInfo = CUpgradeInfo();
        MainWndFixture::TearDown();
    }
    // The report as the check thread sends it: the record lives only during the send.
    static void Send(CMainDlg& dlg, const CUpgradeInfo& report) {
        const auto copy = std::make_unique<CUpgradeInfo>(report);
        SendMessage(dlg.GetSafeHwnd(), WM_NEW_VERSION, 0, reinterpret_cast<LPARAM>(copy.get()));
    }
    // The periodic check falls due exactly periodMs after now, not a millisecond earlier.
    void ExpectCheckAfter(TestMainDlg& dlg, std::int64_t periodMs) {
        const int before = dlg.m_upgradeChecks;
        m_clock.Advance(periodMs - 1);
        EXPECT_EQ(dlg.m_upgradeChecks, before) << "early at " << periodMs;
        m_clock.Advance(1);
        EXPECT_EQ(dlg.m_upgradeChecks, before + 1) << "not due at " << periodMs;
    }
    ProcessStartCapture m_starts;
};

TEST_F(UpgradeTimeline, AfterTheLoginWindowsOfferTheReportOnlyLabelsTheButtonWhichOpensThePrompt) {
    UpgradeMainDlg dlg(m_starts);
    Open(dlg);
    EXPECT_EQ(dlg.m_upgradeChecks, 1) << "the check starts with the window";
    // The login window offered 3.0.65 and the user chose Later.
    g_upgradeInfo = UpgradeReport(true);
    g_upgradeInfo.m_bPrompted = true;
    PromptAnswerer later(IDCANCEL);

    Send(dlg, UpgradeReport(true));
    m_clock.Advance(999);
    EXPECT_NE(Text(dlg, IDC_NEW_VERSION), "Discover A New Version V3.0.65") << "a second later";
    m_clock.Advance(1);
    EXPECT_EQ(Text(dlg, IDC_NEW_VERSION), "Discover A New Version V3.0.65");
    EXPECT_EQ(later.prompts, 0);
    EXPECT_TRUE(g_upgradeInfo.m_bPrompted) << "the window's report keeps the login window's flag";
    ExpectCheckAfter(dlg, 60 * kMinute);

    // The About page shows the button; a click opens the prompt and clears the flag.
    dlg.SwitchPage(PAGE_ABOUT);
    ASSERT_TRUE(dlg.m_btnNewVersion.isVisible());
    dlg.m_btnNewVersion.click();
    EXPECT_EQ(later.prompts, 1);
    EXPECT_FALSE(g_upgradeInfo.m_bPrompted);
    EXPECT_EQ(dlg.m_pUpgradePrompt, nullptr) << "the prompt is forgotten when it ends";
    ExpectCheckAfter(dlg, 60 * kMinute);

    // From then on a report is offered by itself again; Later installs nothing.
    Send(dlg, UpgradeReport(true));
    m_clock.Advance(1000);
    EXPECT_EQ(later.prompts, 2);
    EXPECT_TRUE(m_starts.Starts().empty());
    dlg.OnCancel();
}

TEST_F(UpgradeTimeline, ReportWithNothingToOfferOnlyRearmsTheCheckAtItsPeriod) {
    PromptAnswerer later(IDCANCEL);
    const struct {
        const char* name;
        CUpgradeInfo report;
    } cases[] = {{"same version", UpgradeReport(false, 45)},
                 {"newer but ignored", UpgradeReport(true, 45, true)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_upgradeInfo = CUpgradeInfo();
        UpgradeMainDlg dlg(m_starts);
        Open(dlg);
        const QString label = Text(dlg, IDC_NEW_VERSION);
        Send(dlg, c.report);
        m_clock.Advance(1000);
        EXPECT_EQ(Text(dlg, IDC_NEW_VERSION), label);
        // Each firing starts a check; with no new report the period stays.
        ExpectCheckAfter(dlg, 45 * kMinute);
        ExpectCheckAfter(dlg, 45 * kMinute);
        dlg.SwitchPage(PAGE_ABOUT);
        EXPECT_FALSE(dlg.m_btnNewVersion.isVisible());
        dlg.OnCancel();
    }
    EXPECT_EQ(later.prompts, 0);
}

// The install step runs on a worker and its outcome comes back by message: only an installed
// upgrade ends the window; otherwise the window stays with its tray icon, dials the tunnel again
// and says the upgrade did not happen.
TEST_F(UpgradeTimeline, UpgradeTakesTheTunnelDownAndActsOnTheInstallStepsOutcome) {
    PromptAnswerer upgrade(IDOK);
    const QStringList command = {"/usr/bin/pkexec", "/usr/libexec/quorvane/quorvane-install", "3.0.65",
                                 InstallerPath()};
    auto ended = [](int code) {
        ProcessRun run;
        run.started = true;
        run.exitCode = code;
        return run;
    };
    ProcessRun hung;
    hung.started = true;
    hung.timedOut = true;
    const struct {
        const char* name;
        ProcessRun run;
        bool installed;
    } cases[] = {
        {"installed", ended(0), true},
        {"prompt dismissed", ended(126), false},
        {"not authorized", ended(127), false},
        {"package refused", ended(7), false},
        {"package tool failed", ended(10), false},
        {"pkexec hung", hung, false},
        {"pkexec missing", ProcessRun{}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_upgradeInfo = CUpgradeInfo();
        const std::size_t startsBefore = m_starts.Starts().size();
        m_starts.AnswerRun(c.run);
        UpgradeMainDlg dlg(m_starts);
        Open(dlg);
        Result(dlg, 0);
        ASSERT_EQ(dlg.m_nConnState, CONN_CONNECTED);
        const int connectsBefore = dlg.m_connectStarts;

        Send(dlg, UpgradeReport(true));
        m_clock.Advance(1000);
        EXPECT_EQ(dlg.stateWhenReady, CONN_DISCONNECTED);
        EXPECT_EQ(dlg.startsWhenReady, startsBefore) << "nothing started before the tunnel was down";
        ASSERT_TRUE(
            RunUntil([&] { return m_starts.Starts().size() > startsBefore && !dlg.m_pInstallThread; }));
        const auto starts = m_starts.Starts();
        ASSERT_EQ(starts.size(), startsBefore + 1);
        EXPECT_EQ(starts.back().commandLine, command);
        EXPECT_TRUE(starts.back().waited);
        EXPECT_EQ(dlg.ended, c.installed) << "the window ends only when the new version is installed";
        if (!c.installed) {
            EXPECT_EQ(dlg.m_btnMessage.text(), "The upgrade did not happen");
            EXPECT_EQ(dlg.m_connectStarts, connectsBefore + 1) << "the tunnel that was up is dialled again";
            EXPECT_EQ(dlg.m_nConnState, CONN_CONNECTING);
            EXPECT_TRUE(dlg.m_bTrayIcon) << "the way back to a hidden window returns";
            // The window stays and keeps checking.
            ExpectCheckAfter(dlg, 60 * kMinute);
            dlg.OnCancel();
        }
    }
    EXPECT_EQ(upgrade.prompts, 7);
}

// The offer never opens inside another modal prompt: it waits for the sign-out confirmation to
// close and opens at the next tick after it. The main window runs modally, as in the program,
// and its own run does not hold the offer back.
TEST_F(UpgradeTimeline, TheOfferWaitsWhileTheSignOutConfirmationIsOpen) {
    UpgradeMainDlg dlg(m_starts);
    SetMainWindow(&dlg);
    PromptAnswerer later(IDCANCEL);
    int promptsWhileSignOutOpen = -1, promptsAfter = -1;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [&] {
            auto* signOut = dlg.m_pSignOutPrompt;
            ASSERT_NE(signOut, nullptr);
            Send(dlg, UpgradeReport(true));
            m_clock.Advance(5000);
            // An offer that opened would have been answered by now.
            for (QElapsedTimer spent; !spent.isValid() || spent.elapsed() < 100;) {
                if (!spent.isValid())
                    spent.start();
                QCoreApplication::processEvents();
            }
            promptsWhileSignOutOpen = later.prompts;
            signOut->EndDialog(IDCANCEL);
        });
        SendMessage(dlg.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(IDC_NAV_SIGN_OUT, 0), 0);
        m_clock.Advance(1000);
        promptsAfter = later.prompts;
        dlg.EndDialog(IDCANCEL);
    });
    dlg.DoModal();
    EXPECT_EQ(promptsWhileSignOutOpen, 0);
    EXPECT_EQ(promptsAfter, 1) << "offered once the confirmation closed";
}

} // namespace
