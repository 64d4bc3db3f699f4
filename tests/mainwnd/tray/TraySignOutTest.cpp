// The tray icon of the main window, Exit and sign-out, offscreen: the icon is recorded by the
// tray capture and clicked by the test, the relaunch by the process-start capture, and the
// modal sign-out prompt is answered from a zero-delay timer as a person would.
#include "mainwnd/MainWndTestSupport.h"

#include "common/CLayerDlg.h"
#include "common/CPromptDlg.h"
#include "platform/desktop/ProcessStart.h"
#include "platform/desktop/TrayIconCapture.h"
#include "platform/ui/PopupMenu.h"
#include "tunnel/RouteRecord.h"
#include "tunnel/StatusThread.h"

#include <QApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

using namespace mainwndtest;

namespace {

const QString kSettings = QStringLiteral("Settings");

// A main window whose connect worker runs until the test lets it go, as a dial that hangs.
class HangingConnectDlg : public TestMainDlg {
public:
    // Held through a shared_ptr so the worker's lambda keeps the flag alive even after the dialog
    // is gone. Setting it in the destructor lets the thread end instead of polling forever.
    std::shared_ptr<std::atomic<bool>> release = std::make_shared<std::atomic<bool>>(false);
    ~HangingConnectDlg() override { *release = true; }

protected:
    // Replaces the real dial with a loop that checks the flag every 2 ms, so the state stays
    // connecting until the test or destructor releases it.
    std::shared_ptr<WorkerThread> StartConnectWorker() override {
        auto flag = release;
        return WorkerThread::Start([flag] {
            while (!*flag)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        });
    }
};

class TraySignOut : public MainWndFixture {
protected:
    void SetUp() override {
        MainWndFixture::SetUp();
        // The route info is global, so each test resets it and sets only the entry name it needs.
        g_routeInfo = ROUTE_INFO();
        g_routeInfo.strEntryName = QStringLiteral("Quorvane_L2TP");
    }
    void TearDown() override {
        // Clears the menu hook, since the hooks capture a test's locals and must not be called
        // after that test ends.
        PopupMenu::SetTrackHookForTest(nullptr);
        MainWndFixture::TearDown();
    }

    // Returns null once the window has removed its icon, which the tests use to tell removed from
    // present.
    const TrayIconData* Icon(const CMainDlg& dlg) const {
        return m_tray.Find(dlg.GetSafeHwnd(), kTrayIconId);
    }

    // While the sign-out prompt runs: answers it with Confirm or Cancel, after look() has seen
    // the window under it.
    void AnswerSignOut(CMainDlg& dlg, bool confirm, std::function<void()> look = {}) {
        // dlg is captured by reference, so the dialog must outlive the timer. The timer is set
        // before the sign-out command, so it fires inside the prompt's modal loop, while
        // m_pSignOutPrompt is set.
        QTimer::singleShot(0, [&dlg, confirm, look] {
            auto* prompt = dynamic_cast<CPromptDlg*>(dlg.m_pSignOutPrompt);
            ASSERT_NE(prompt, nullptr) << "the prompt runs with its pointer kept";
            if (look)
                look();
            if (confirm)
                prompt->m_btnOK.click();
            else
                prompt->m_btnCancel.click();
        });
    }
    // Sent, not posted, so the command, and any modal prompt it opens, has finished by the time
    // this returns.
    static void Command(CMainDlg& dlg, UINT id) {
        SendMessage(dlg.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
    }

    // Records the process starts the window asks for instead of launching them, and can be told to
    // report a failed start.
    ProcessStartCapture m_starts;
};

TEST_F(TraySignOut, IconAddedAtStartUpWithTipAndMenuAndClicksOpenTheWindow) {
    TestMainDlg dlg;
    Open(dlg);
    const TrayIconData* icon = Icon(dlg);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->tip, "Quorvane");
    EXPECT_EQ(icon->callbackMessage, WM_TRAY_NOTIFY);
    EXPECT_FALSE(icon->icon.isNull());
    ASSERT_NE(icon->menu, nullptr) << "the icon always carries its menu";

    // Right click: the menu shows "Open Quorvane" and "Exit"; dismissing it does nothing.
    QStringList shown;
    // Returning 0 acts as dismissing the menu without choosing an item; the hook only records
    // which items were offered.
    PopupMenu::SetTrackHookForTest([&](const PopupMenu& menu, QPoint) {
        shown.clear();
        for (const auto& item : menu.Items())
            shown << item.text;
        return 0u;
    });
    dlg.SwitchPage(PAGE_SETTING);
    // With a notification area available, Esc hides the window instead of closing it.
    dlg.OnCancel(); // Esc: hidden, running on in the tray
    EXPECT_FALSE(dlg.isVisible());
    ASSERT_TRUE(m_tray.RightClick(dlg.GetSafeHwnd(), kTrayIconId)); // the desktop shows the menu
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, QStringList({"Open Quorvane", "Exit"}));
    // The same right-button notification sent directly must show the same menu. Dismissing it must
    // change nothing: the window stays hidden, the connect attempt goes on, and the icon remains.
    SendMessage(dlg.GetSafeHwnd(), WM_TRAY_NOTIFY, kTrayIconId, WM_RBUTTONDOWN); // reported instead
    EXPECT_EQ(shown, QStringList({"Open Quorvane", "Exit"}));
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.m_nConnState, CONN_CONNECTING);
    EXPECT_NE(Icon(dlg), nullptr);

    // Open from the menu, away from Home: shown, with the notice bar hidden.
    dlg.m_btnMessage.ShowNotice(QStringLiteral("Old news"), NOTICE_ERROR);
    PopupMenu::SetTrackHookForTest([](const PopupMenu&, QPoint) { return ID_TRAY_OPEN; });
    ASSERT_TRUE(m_tray.RightClick(dlg.GetSafeHwnd(), kTrayIconId));
    QCoreApplication::processEvents();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_FALSE(dlg.m_btnMessage.isVisible());
    EXPECT_EQ(dlg.m_nCurPage, PAGE_SETTING);

    // A left click opens it too; on Home the notice stays.
    dlg.SwitchPage(PAGE_HOME);
    dlg.OnCancel();
    dlg.m_btnMessage.ShowNotice(QStringLiteral("Kept"), NOTICE_ERROR);
    ASSERT_TRUE(m_tray.LeftClick(dlg.GetSafeHwnd(), kTrayIconId));
    QCoreApplication::processEvents();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(dlg.m_btnMessage.isVisible());
    dlg.DestroyWindow();
}

TEST_F(TraySignOut, WithoutANotificationAreaCloseAndEscKeepTheWindowShown) {
    // Without a notification area there is no icon to bring a hidden window back.
    m_tray.SetAvailable(false);
    TestMainDlg dlg;
    Open(dlg);
    dlg.OnCancel();
    EXPECT_TRUE(dlg.isVisible());
    dlg.DestroyWindow();
}

TEST_F(TraySignOut, ExitWhileConnectedHangsUpRemovesTheBlacklistRoutesAndEnds) {
    TestMainDlg dlg;
    // The window runs with DoModal here, so the steps go in a zero-delay timer that fires inside
    // its modal loop.
    SetMainWindow(&dlg);
    g_routeInfo.ipSetMode = ROUTE_MODE_BOTH; // (mode -1 without a helper would hang up at once)
    g_routeInfo.strBlackList = "203.0.113.0/24";
    QTimer::singleShot(0, [&] {
        // Reports a successful connect, so Exit finds a live link to hang up.
        Result(dlg, 0);
        ASSERT_EQ(dlg.m_nConnState, CONN_CONNECTED);
        // Set by the test so Exit's clearing of the monitor flag can be seen.
        g_bMonitorRun = true;
        PopupMenu::SetTrackHookForTest([&](const PopupMenu&, QPoint) { return ID_TRAY_EXIT; });
        m_tray.RightClick(dlg.GetSafeHwnd(), kTrayIconId);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_FALSE(g_bMonitorRun) << "the monitor is stopped and the link hung up";
    EXPECT_EQ(dlg.m_nConnState, CONN_DISCONNECTED);
    // One blacklist entry gives exactly one logged route removal.
    EXPECT_EQ(CountLog("Remove Route"), 1);
    EXPECT_TRUE(m_tray.Icons().empty()) << "the icon was removed";
    ASSERT_FALSE(m_tray.Events().empty());
    EXPECT_EQ(m_tray.Events().back().kind, TrayIconCapture::Event::Removed);
    EXPECT_TRUE(m_starts.Starts().empty()) << "Exit starts nothing";
}

TEST_F(TraySignOut, CancelInTheSignOutPromptReturnsToThePageBeforeWithTheTunnelUntouched) {
    // A stored password is written so the test can check that Cancel leaves it alone.
    WriteProfileString(kSettings, QStringLiteral("Password"), QStringLiteral("Alice-2024"));
    TestMainDlg dlg;
    Open(dlg);
    Result(dlg, 0);
    dlg.SwitchPage(PAGE_SETTING);
    dlg.m_editOldPassword.setText(QStringLiteral("typed"));
    dlg.m_btnMessage.ShowNotice(QStringLiteral("Old news"), NOTICE_ERROR);

    bool overlayShown = false;
    // This runs while the prompt is open. It checks that the window shows the sign-out page, that
    // the overlay covers the whole window, and that a second Sign out is ignored.
    AnswerSignOut(dlg, false, [&] {
        EXPECT_EQ(dlg.m_nCurPage, PAGE_SIGN_OUT);
        EXPECT_TRUE(dlg.m_btnSignOut.m_bPressedLook);
        EXPECT_FALSE(dlg.m_btnSetting.m_bPressedLook);
        EXPECT_FALSE(dlg.m_btnMessage.isVisible());
        for (CLayerDlg* layer : dlg.findChildren<CLayerDlg*>())
            if (layer->isVisible() && layer->geometry() == dlg.rect())
                overlayShown = true;
        // A second Sign out while the prompt is open does nothing.
        Command(dlg, IDC_NAV_SIGN_OUT);
    });
    Command(dlg, IDC_NAV_SIGN_OUT);

    EXPECT_TRUE(overlayShown);
    // Cancel puts back the page and pressed button from before the prompt, with the typed text and
    // the notice state as they were.
    EXPECT_EQ(dlg.m_nCurPage, PAGE_SETTING);
    EXPECT_TRUE(dlg.m_btnSetting.m_bPressedLook);
    EXPECT_FALSE(dlg.m_btnSignOut.m_bPressedLook);
    EXPECT_TRUE(dlg.GetDlgItem(IDC_OLD_PASSWORD)->isVisible());
    EXPECT_EQ(dlg.m_editOldPassword.text(), "typed") << "the boxes are not cleared";
    EXPECT_EQ(dlg.m_pSignOutPrompt, nullptr);
    EXPECT_EQ(dlg.m_nConnState, CONN_CONNECTED);
    EXPECT_EQ(CountLog("Remove Route"), 0);
    EXPECT_NE(Icon(dlg), nullptr);
    EXPECT_EQ(GetProfileString(kSettings, QStringLiteral("Password"), QString()), "Alice-2024");
    EXPECT_TRUE(m_starts.Starts().empty());
    for (CLayerDlg* layer : dlg.findChildren<CLayerDlg*>())
        EXPECT_FALSE(layer->isVisible()) << "the overlay went with the prompt";
    dlg.DestroyWindow();
}

TEST_F(TraySignOut, ConfirmedSignOutWhileConnectingWaitsAtMostOneAndAHalfSecondsThenRelaunches) {
    WriteProfileString(kSettings, QStringLiteral("Password"), QStringLiteral("Alice-2024"));
    HangingConnectDlg dlg;
    SetMainWindow(&dlg);
    // -1 marks a timer that never ran.
    std::int64_t waited = -1;
    QTimer::singleShot(0, [&] {
        ASSERT_EQ(dlg.m_nConnState, CONN_CONNECTING);
        AnswerSignOut(dlg, true);
        // Measured on the fixture's clock around the whole synchronous command, confirmed prompt
        // included. The exact 1500 is the bounded wait for the hanging worker.
        const std::int64_t before = m_clock.NowMs();
        Command(dlg, IDC_NAV_SIGN_OUT);
        waited = m_clock.NowMs() - before;
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(waited, 1500) << "the hanging connect worker is waited for 1.5 s, then abandoned";
    EXPECT_EQ(dlg.m_nConnState, CONN_DISCONNECTED);
    // The default "kept" would be returned if the entry were missing, so this passes only when the
    // entry exists and is empty.
    EXPECT_EQ(GetProfileString(kSettings, QStringLiteral("Password"), QStringLiteral("kept")), "")
        << "the stored password is emptied, so the new copy does not sign in by itself";
    EXPECT_TRUE(m_tray.Icons().empty()) << "the icon was removed";
    // Exactly one relaunch: the same program with the -logout argument, started in normal mode.
    ASSERT_EQ(m_starts.Starts().size(), 1u);
    EXPECT_EQ(m_starts.Starts()[0].program, QCoreApplication::applicationFilePath());
    EXPECT_EQ(m_starts.Starts()[0].arguments, QStringList({"-logout"}));
    EXPECT_EQ(m_starts.Starts()[0].mode, StartMode::Normal);
}

TEST_F(TraySignOut, FailedRelaunchLeavesTheWindowOpenDisconnectedAndVisibleOnClose) {
    // The next relaunch reports failure. The window then stays open, with the link already down
    // and the icon already removed.
    m_starts.Answer(false);
    TestMainDlg dlg;
    Open(dlg);
    Result(dlg, 0);
    AnswerSignOut(dlg, true);
    Command(dlg, IDC_NAV_SIGN_OUT);
    EXPECT_EQ(m_starts.Starts().size(), 1u);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.m_nConnState, CONN_DISCONNECTED);
    EXPECT_EQ(Icon(dlg), nullptr);
    // With no icon to bring it back, Esc leaves the window shown.
    dlg.OnCancel();
    EXPECT_TRUE(dlg.isVisible());
    dlg.DestroyWindow();
}

// The outer timer opens the prompt through Command, which blocks in the prompt's loop. The inner
// timer, queued before that, fires inside the loop and picks Exit from the tray menu.
TEST_F(TraySignOut, ExitWhileTheSignOutPromptIsOpenEndsThePromptAndTheWindow) {
    TestMainDlg dlg;
    SetMainWindow(&dlg);
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [&] {
            ASSERT_NE(dlg.m_pSignOutPrompt, nullptr);
            PopupMenu::SetTrackHookForTest([](const PopupMenu&, QPoint) { return ID_TRAY_EXIT; });
            m_tray.RightClick(dlg.GetSafeHwnd(), kTrayIconId);
        });
        Command(dlg, IDC_NAV_SIGN_OUT);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_pSignOutPrompt, nullptr);
    EXPECT_TRUE(m_starts.Starts().empty()) << "an Exit, not a sign-out";
    EXPECT_TRUE(m_tray.Icons().empty()) << "the icon was removed";
}

} // namespace
