// The Setting page's Save button on the main window: the checks shown in the notice bar, the
// worker that cannot start, each result message, and one change end to end against the
// simulator. Also the renders of the page with a notice and of the sign-out prompt over the
// dimmed window at the four DPI values.
#include "mainwnd/MainWndTestSupport.h"

#include "common/CLayerDlg.h"
#include "common/CPromptDlg.h"
#include "mainwnd/ChangePassword.h"
#include "platform/desktop/TrayIconCapture.h"
#include "platform/time/WorkerThread.h"
#include "platform/ui/ScreenDpi.h"
#include "services/sim/ServiceSimulator.h"

#include <QApplication>
#include <QPainter>
#include <QTimer>

using namespace mainwndtest;

namespace {

// Profile section that the end-to-end test fills with the customer id and the auth URL the change
// request reads.
const QString kSettings = QStringLiteral("Settings");

// Each test gets a fresh TestMainDlg. It is built after the base SetUp and released before the
// base TearDown, so the window never outlives the environment the fixture sets up.
class SettingPage : public MainWndFixture {
protected:
    void SetUp() override {
        MainWndFixture::SetUp();
        m_dlg = std::make_unique<TestMainDlg>();
    }
    void TearDown() override {
        m_dlg.reset();
        MainWndFixture::TearDown();
    }
    // Writes straight into the three edit boxes, so Save's checks see exactly these strings,
    // spaces included.
    void Type(const QString& oldPw, const QString& newPw, const QString& confirm) {
        m_dlg->m_editOldPassword.setText(oldPw);
        m_dlg->m_editNewPassword.setText(newPw);
        m_dlg->m_editConfirmPassword.setText(confirm);
    }
    void Save() { m_dlg->m_btnSave.click(); }
    // Delivers a result as the worker would, with the text pointer carried in LPARAM. SendMessage
    // returns only after the handler has run, so a pointer to a local string is enough.
    void Result(WPARAM code, const QString* text) {
        SendMessage(m_dlg->GetSafeHwnd(), WM_PASSWORD_RESULT, code, reinterpret_cast<LPARAM>(text));
    }
    // A hidden bar reads as no notice even if it still holds old text, which is why several tests
    // hide the bar before each step.
    QString Notice() const {
        return m_dlg->m_btnMessage.isVisible() ? m_dlg->m_btnMessage.text() : QString();
    }

    std::unique_ptr<TestMainDlg> m_dlg;
};

// The three typed sets each fail a different check. A five-letter new password is refused as
// invalid, and six letters that differ only in case are refused as a mismatch, so the comparison
// is case sensitive. All-empty boxes report the old-password check, so that check comes before the
// new-password ones.
TEST_F(SettingPage, SaveShowsTheFirstFailingCheckAndStartsNothing) {
    Open(*m_dlg);
    m_dlg->SwitchPage(PAGE_SETTING);
    Type(QStringLiteral("old"), QStringLiteral("abcde"), QStringLiteral("zzzzz"));
    Save();
    EXPECT_EQ(Notice(), "Invalid new password");
    Type(QStringLiteral("old"), QStringLiteral("abcdef"), QStringLiteral("abcdeF"));
    Save();
    EXPECT_EQ(Notice(), "The passwords entered don't match");
    Type(QString(), QString(), QString());
    Save();
    EXPECT_EQ(Notice(), "Old password is a required field");
    // The old password is copied into m_strOldPassword only after every check has passed.
    EXPECT_TRUE(m_dlg->m_strOldPassword.isEmpty()) << "nothing is kept from a failed check";
    m_dlg->DestroyWindow();
}

TEST_F(SettingPage, WorkerThatCannotStartChangesOnlyTheNoticeText) {
    Open(*m_dlg);
    m_dlg->SwitchPage(PAGE_SETTING);
    // The notice starts longer than the one Save will show, so a bar that resized to its new text
    // would change geometry and fail the comparison below.
    m_dlg->m_btnMessage.ShowNotice(QStringLiteral("A much longer notice than the next one"), NOTICE_SUCCESS);
    const QRect before = m_dlg->m_btnMessage.geometry();
    Type(QStringLiteral("old"), QStringLiteral("abcdef"), QStringLiteral("abcdef"));
    // Only the next single start fails, so later workers in the process start normally.
    WorkerThread::FailNextStartsForTest(1);
    Save();
    EXPECT_EQ(Notice(), "Can not start thread");
    EXPECT_EQ(m_dlg->m_btnMessage.geometry(), before) << "size and place unchanged";
    // The old password is kept before the start is tried, so a failed start still leaves it
    // stored.
    EXPECT_EQ(m_dlg->m_strOldPassword, "old");
    m_dlg->DestroyWindow();
}

TEST_F(SettingPage, ResultMessagesShowTheirNotices) {
    Open(*m_dlg);
    m_dlg->SwitchPage(PAGE_SETTING);
    // empty is a default-constructed QString, used to show that an empty text falls back the same
    // way as a null pointer.
    const QString key = QStringLiteral("error.password.old.wrong"), empty;
    const struct {
        WPARAM code;
        const QString* text;
        const char* notice;
    } rows[] = {
        {0, nullptr, "Password changed"},
        {1, &key, "error.password.old.wrong"},
        {1, nullptr, "2003 Can not resolve server address"},
        {1, &empty, "2003 Can not resolve server address"},
    };
    // Hiding the bar first keeps the previous row's notice from satisfying this row's check.
    for (const auto& row : rows) {
        m_dlg->m_btnMessage.ShowWindow(SW_HIDE);
        Result(row.code, row.text);
        EXPECT_EQ(Notice(), row.notice);
    }
    m_dlg->m_btnMessage.ShowWindow(SW_HIDE);
    // A code that is neither the success (0) nor the failure (1) value must leave the bar hidden.
    Result(7, nullptr);
    EXPECT_EQ(Notice(), "") << "other values do nothing";
    m_dlg->DestroyWindow();
}

TEST_F(SettingPage, ChangeAgainstTheSimulatorEndToEnd) {
    ServiceSimulator sim(nullptr);
    std::string error;
    // The scenario holds one account whose stored password is the one the second attempt types,
    // padded with spaces.
    auto scenario = Scenario::Parse(
        R"({"orchDomain": "orch.quorvane.example", "accounts": [{"customerId": "10086",
            "userName": "alice@example.com", "password": "Alice-2024", "token": "t"}]})",
        "test", ".", &error);
    ASSERT_TRUE(scenario) << error;
    sim.ReplaceScenario(scenario);
    // Port 0 lets the system pick a free port; Port() reads it back for the proxy variable.
    ASSERT_TRUE(sim.Start("127.0.0.1", 0, &error)) << error;
    // Routing through the simulator as an HTTP proxy lets the example host name in AuthUrl be
    // reached without any name lookup.
    setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(sim.Port())).c_str(), 1);
    WriteProfileString(kSettings, QStringLiteral("CustomerId"), QStringLiteral("10086"));
    WriteProfileString(kSettings, QStringLiteral("AuthUrl"),
                       QStringLiteral("http://orch.quorvane.example/api/mobile/v2/auth"));

    Open(*m_dlg);
    m_dlg->SwitchPage(PAGE_SETTING);
    // A wrong old password is rejected by the simulator, and the notice shows the server's message
    // key unchanged.
    Type(QStringLiteral("Wrong-2024"), QStringLiteral("Fresh-2025"), QStringLiteral("Fresh-2025"));
    Save();
    // RunUntil pumps events until the worker's result message has shown a notice.
    EXPECT_TRUE(RunUntil([&] { return !Notice().isEmpty(); }));
    EXPECT_EQ(Notice(), "error.password.old.wrong");

    // The spaces around the old password are dropped before sending, as the journal body below
    // shows, while the edit box keeps them.
    Type(QStringLiteral(" Alice-2024 "), QStringLiteral("Fresh-2025"), QStringLiteral("Fresh-2025"));
    Save();
    EXPECT_FALSE(m_dlg->m_btnMessage.isVisible()) << "Save hides the last notice first";
    EXPECT_TRUE(RunUntil([&] { return !Notice().isEmpty(); }));
    EXPECT_EQ(Notice(), "Password changed");
    EXPECT_EQ(m_dlg->m_editOldPassword.text(), " Alice-2024 ") << "the boxes keep their contents";

    // Only accepted setPassword requests are counted, so the rejected first attempt is not
    // included. In the body, '@', '.' and '-' are all percent-encoded, even though '.' and '-' are
    // usually left as they are.
    int changes = 0;
    for (const auto& e : sim.RequestJournal().Entries())
        if (e.endpoint == "setPassword" && e.status == 200) {
            ++changes;
            EXPECT_EQ(e.body, "customerId=10086&userName=alice%40example%2Ecom&oldPassword=Alice%2D2024"
                              "&newPassword=Fresh%2D2025");
        }
    EXPECT_EQ(changes, 1);
    // Cleared so later tests in the process do not go through the stopped simulator.
    unsetenv("http_proxy");
    m_dlg->DestroyWindow();
    sim.Stop();
}

TEST_F(SettingPage, RendersOfTheNoticeAndTheSignOutPromptOverTheOverlay) {
    for (int dpi : {96, 120, 144, 192}) {
        // Each pass builds its own dialog under the overridden DPI, so layout is computed fresh at
        // 96, 120, 144 and 192.
        SetDpiOverride(dpi, dpi);
        TestMainDlg dlg;
        Open(dlg);
        dlg.SwitchPage(PAGE_SETTING);
        dlg.m_editOldPassword.setText(QStringLiteral("Alice-2024"));
        // A failure code with no text shows the fallback notice, which gives the bar some content
        // to render.
        SendMessage(dlg.GetSafeHwnd(), WM_PASSWORD_RESULT, PASSWORD_CHANGE_FAILED, 0);
        QImage page = Render(&dlg);
        ASSERT_TRUE(page.save(testenv::RenderPath(QString("mainwnd_setting_notice_%1dpi.png").arg(dpi))));
        const QRect notice = dlg.m_btnMessage.geometry();
        ASSERT_TRUE(dlg.m_btnMessage.isVisible());
        // At every DPI the notice bar must fit inside the window.
        ASSERT_TRUE(QRect(QPoint(), dlg.size()).contains(notice)) << dpi;
        EXPECT_NE(page.pixelColor(notice.center()), QColor(245, 250, 255)) << "the bar is drawn: " << dpi;

        // The sign-out prompt over the overlay: the window, the dimming sheet, the prompt centred.
        QImage composed;
        // The sign-out command below runs its prompt modally inside SendMessage. This zero-delay
        // timer fires inside that modal loop, so it can render while the prompt is up, and it must
        // cancel the prompt so SendMessage can return.
        QTimer::singleShot(0, [&] {
            auto* prompt = dynamic_cast<CPromptDlg*>(dlg.m_pSignOutPrompt);
            ASSERT_NE(prompt, nullptr);
            CLayerDlg* layer = nullptr;
            // The last visible layer found is used; the test needs only one to exist.
            for (CLayerDlg* l : dlg.findChildren<CLayerDlg*>())
                if (l->isVisible())
                    layer = l;
            ASSERT_NE(layer, nullptr);
            composed = Render(&dlg); // the overlay is a child of the window: drawn with it
            QPainter p(&composed);
            // The prompt is a separate window, so its render is placed at its offset from the
            // window's top-left corner.
            p.drawImage(prompt->geometry().topLeft() - dlg.geometry().topLeft(), Render(prompt));
            p.end();
            prompt->m_btnCancel.click();
        });
        SendMessage(dlg.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(IDC_NAV_SIGN_OUT, 0), 0);
        // A null image means the timer never ran while the prompt was open.
        ASSERT_FALSE(composed.isNull());
        ASSERT_TRUE(composed.save(testenv::RenderPath(QString("mainwnd_signout_prompt_%1dpi.png").arg(dpi))));
        // The column is dimmed: darker than its green.
        const QColor column = composed.pixelColor(5, composed.height() - 5);
        EXPECT_LT(column.green(), 188) << dpi;
        dlg.DestroyWindow();
    }
    // Resetting the override keeps later tests on the real DPI.
    SetDpiOverride(0, 0);
}

} // namespace
