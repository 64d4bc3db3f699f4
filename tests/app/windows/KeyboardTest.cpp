// Every window completed from the keyboard alone: Tab and Shift+Tab go through the controls in
// reading order (one table per window), Space and Enter press the focused button, Enter anywhere
// else gives the window's default command (and never ends the main window), Escape cancels where
// the window cancels, and the outline of keyboard focus shows.
#include "WindowsFixture.h"

#include "platform/ui/ScreenDpi.h"

#include <QImage>
#include <QKeySequence>
#include <QTimer>

using namespace windowstest;

namespace {

QString FocusName() {
    QWidget* w = QApplication::focusWidget();
    if (!w)
        return QStringLiteral("<none>");
    return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name);
}

void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target =
        QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
    QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
    QCoreApplication::processEvents();
}

// From the focus the window starts with, Tab visits order[1..] and comes back round to order[0];
// Shift+Tab walks the same ring backwards.
void ExpectTabRing(const std::vector<QString>& order) {
    ASSERT_EQ(FocusName(), order[0]) << "the focus the window starts with";
    for (size_t i = 1; i <= order.size(); ++i) {
        Key(Qt::Key_Tab);
        EXPECT_EQ(FocusName(), order[i % order.size()]) << "Tab number " << i;
    }
    for (size_t i = order.size(); i-- > 0;) {
        Key(Qt::Key_Tab, Qt::ShiftModifier);
        EXPECT_EQ(FocusName(), order[i]) << "Shift+Tab back to " << order[i].toStdString();
    }
}

// Presses Tab until the focus is on name (at most once round the window).
bool TabTo(const QString& name) {
    for (int i = 0; i < 40 && FocusName() != name; ++i)
        Key(Qt::Key_Tab);
    return FocusName() == name;
}

class Keyboard : public WindowsFixture {};

TEST_F(Keyboard, TabGoesThroughEachWindowInReadingOrder) {
    {
        CPrivacyPolicyDlg consent;
        Show(consent);
        ExpectTabRing({"Accept", "Privacy Policy", "Close"});
        consent.DestroyWindow();
    }
    {
        WriteProfileString(QStringLiteral("Settings"), QStringLiteral("Username"), QString());
        CLoginDlg login;
        Show(login);
        ExpectTabRing({"Customer ID", "User name", "Password", "Login", "Close"});
        login.DestroyWindow();
    }
    {
        CDlgPhoneAuth sms(QStringLiteral("13812345678"), QStringLiteral("bob"), QStringLiteral("10086"),
                          QStringLiteral("Bob-2024"), nullptr);
        Show(sms);
        ExpectTabRing({"Verification code", "Send", "O K", "Close"});
        sms.DestroyWindow();
    }
    {
        mainwndtest::TestMainDlg dlg;
        Open(dlg);
        Result(dlg, 0);
        QApplication::setActiveWindow(&dlg);
        dlg.m_btnHome.setFocus(Qt::TabFocusReason);
        ExpectTabRing({"Home", "Setting", "Log", "Sign out", "Stop", "About", "Minimize", "Close"});
        dlg.SwitchPage(PAGE_SETTING);
        dlg.m_btnHome.setFocus(Qt::TabFocusReason);
        ExpectTabRing({"Home", "Setting", "Log", "Sign out", "Old Password", "New Password",
                       "Confirm Password", "Save Changes", "About", "Minimize", "Close"});
    }
    {
        CPromptDlg prompt;
        Show(prompt);
        ExpectTabRing({"Confirm", "Cancel", "Close"});
        prompt.DestroyWindow();
    }
    {
        CCheckUpgradeDlg offer(Offer(false));
        Show(offer);
        ExpectTabRing({"Later", "Upgrade"});
        offer.DestroyWindow();
    }
}

TEST_F(Keyboard, AfterASignOutTheFocusStartsInThePasswordBox) {
    // The main window's fixture stored the user name; the customer ID comes with it after a sign-out.
    WriteProfileString(QStringLiteral("Settings"), QStringLiteral("CustomerId"), QStringLiteral("10086"));
    CLoginDlg login;
    Show(login);
    EXPECT_EQ(FocusName(), "Password");
    login.DestroyWindow();
}

TEST_F(Keyboard, SpaceAndEnterPressTheFocusedButtonAndEscapeCancels) {
    mainwndtest::TestMainDlg dlg;
    Open(dlg);
    QApplication::setActiveWindow(&dlg);
    dlg.m_btnSetting.setFocus(Qt::TabFocusReason);
    Key(Qt::Key_Space);
    EXPECT_EQ(dlg.m_nCurPage, PAGE_SETTING);
    dlg.m_btnLog.setFocus(Qt::TabFocusReason);
    Key(Qt::Key_Return);
    EXPECT_EQ(dlg.m_nCurPage, PAGE_LOG);
    dlg.m_captionButtons[2]->setFocus(Qt::TabFocusReason); // the information button
    Key(Qt::Key_Enter);
    EXPECT_EQ(dlg.m_nCurPage, PAGE_ABOUT);

    // The sign-out confirmation: Escape cancels, Enter on the focused Cancel cancels too.
    for (int key : {int(Qt::Key_Escape), int(Qt::Key_Return)}) {
        CPromptDlg prompt;
        QTimer::singleShot(0, [&] {
            QApplication::setActiveWindow(&prompt);
            if (key == Qt::Key_Return)
                prompt.m_btnCancel.setFocus(Qt::TabFocusReason);
            Key(key);
            if (prompt.isVisible())
                prompt.EndDialog(4242);
        });
        EXPECT_EQ(prompt.DoModal(), IDCANCEL) << QKeySequence(key).toString().toStdString();
    }
}

TEST_F(Keyboard, AButtonBusyForItsWorkGetsTheFocusBackUnlessItMovedOn) {
    mainwndtest::TestMainDlg dlg;
    Open(dlg);
    Result(dlg, 0);
    QApplication::setActiveWindow(&dlg);
    dlg.m_btnConnect.setFocus(Qt::TabFocusReason);
    Key(Qt::Key_Space); // Stop
    ASSERT_EQ(FocusName(), "Connect");
    Key(Qt::Key_Space); // Connect: unavailable while connecting, the focus falls to the next control
    EXPECT_NE(FocusName(), "Connecting");
    Result(dlg, 0);
    EXPECT_EQ(FocusName(), "Stop") << "Enter now must press Stop, not what the focus fell to";

    Key(Qt::Key_Space);                            // Stop
    Key(Qt::Key_Space);                            // Connect
    dlg.m_btnSetting.setFocus(Qt::TabFocusReason); // the user goes on meanwhile
    Result(dlg, 0);
    EXPECT_EQ(FocusName(), "Setting") << "the focus the user moved stays where it is";
}

TEST_F(Keyboard, EnterNeverEndsTheMainWindowAndSavesOnTheSettingPage) {
    mainwndtest::TestMainDlg dlg;
    Open(dlg);
    Result(dlg, 0);
    QApplication::setActiveWindow(&dlg);
    for (int page : {PAGE_HOME, PAGE_LOG}) {
        dlg.SwitchPage(page);
        dlg.setFocus();
        Key(Qt::Key_Return);
        EXPECT_TRUE(dlg.isVisible()) << "Enter on page " << page << " ended the window";
        EXPECT_EQ(dlg.m_nConnState, CONN_CONNECTED);
    }
    dlg.SwitchPage(PAGE_SETTING);
    dlg.m_editOldPassword.setFocus(Qt::TabFocusReason);
    QTest::keyClicks(&dlg.m_editOldPassword, "Alice-2024");
    Key(Qt::Key_Return);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(dlg.m_btnMessage.isVisible()) << "Enter in a password box is Save Changes";
    EXPECT_FALSE(dlg.m_btnMessage.text().isEmpty());
}

TEST_F(Keyboard, EnterInTheLoginAndVerificationWindowsGivesTheirCommand) {
    WriteProfileString(QStringLiteral("Settings"), QStringLiteral("Username"), QString());
    CLoginDlg login;
    Show(login);
    Key(Qt::Key_Return); // in the customer ID box: the Login command, which checks the boxes
    EXPECT_TRUE(login.m_btnMessage.isVisible());
    EXPECT_EQ(login.m_btnMessage.text(), "Invalid customer ID");
    login.DestroyWindow();

    CDlgPhoneAuth sms(QStringLiteral("13812345678"), QStringLiteral("bob"), QStringLiteral("10086"),
                      QStringLiteral("Bob-2024"), nullptr);
    Show(sms);
    Key(Qt::Key_Return); // the OK button's command, not the end of the dialog
    EXPECT_TRUE(sms.isVisible());
    EXPECT_EQ(sms.m_btnMessage.text(), "Please input verification code");
    sms.DestroyWindow();
}

// At 200 % every control a person tabs to looks different while it has the keyboard focus (the
// dotted outline of buttons and links, the active border of boxes); the renders are written for
// a person to look at.
TEST_F(Keyboard, TheKeyboardFocusShowsOnEveryControlAt200Percent) {
    SetDpiOverride(192, 192);
    struct Window {
        const char* file;
        std::function<std::unique_ptr<DialogWindow>()> make;
        std::vector<QString> controls;
    };
    const Window windows[] = {
        {"consent",
         [] { return std::make_unique<CPrivacyPolicyDlg>(); },
         {"Accept", "Privacy Policy", "Close"}},
        {"login", [] { return std::make_unique<CLoginDlg>(); }, {"User name", "Password", "Login", "Close"}},
        {"verification",
         [] { return std::make_unique<CDlgPhoneAuth>("13812345678", "bob", "10086", "Bob-2024", nullptr); },
         {"Send", "O K", "Close"}},
        {"signout", [] { return std::make_unique<CPromptDlg>(); }, {"Confirm", "Cancel", "Close"}},
        {"update", [] { return std::make_unique<CCheckUpgradeDlg>(Offer(false)); }, {"Later", "Upgrade"}},
    };
    auto check = [](QWidget* window, const QString& control, const QString& file) {
        ASSERT_TRUE(TabTo(control)) << control.toStdString();
        QWidget* focused = QApplication::focusWidget();
        const QRect r(focused->mapTo(window, QPoint(0, 0)), focused->size());
        const QImage with = Render(window);
        window->setFocus();
        QCoreApplication::processEvents();
        const QImage without = Render(window);
        EXPECT_NE(with.copy(r), without.copy(r)) << file.toStdString() << ": " << control.toStdString();
        with.save(testenv::RenderPath(
            QStringLiteral("focus_%1_%2_192dpi.png").arg(file, QString(control).replace(u' ', u'_'))));
        focused->setFocus(Qt::TabFocusReason);
    };
    for (const Window& w : windows) {
        std::unique_ptr<DialogWindow> dlg = w.make();
        Show(*dlg);
        for (const QString& control : w.controls)
            check(dlg.get(), control, QString::fromLatin1(w.file));
        dlg->DestroyWindow();
    }
    mainwndtest::TestMainDlg dlg;
    Open(dlg);
    Result(dlg, 0);
    QApplication::setActiveWindow(&dlg);
    for (const char* control : {"Home", "Setting", "Stop", "About", "Minimize", "Close"})
        check(&dlg, QString::fromLatin1(control), QStringLiteral("main"));
    dlg.SwitchPage(PAGE_SETTING);
    for (const char* control : {"Old Password", "Save Changes"})
        check(&dlg, QString::fromLatin1(control), QStringLiteral("main"));
    SetDpiOverride(0, 0);
}

TEST_F(Keyboard, AKeyOnAButtonShowsItsFocusOutline) {
    CPromptDlg prompt;
    Show(prompt);
    ASSERT_TRUE(prompt.m_btnCancel.m_bTabStop) << "a tab stop, so its outline may show";
    prompt.m_btnCancel.setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    const QImage keyboard = prompt.m_btnCancel.grab().toImage();
    // The focus lost to no window of ours (the desktop took it) and given back: the outline hides
    // until the keyboard is used on the button.
    prompt.m_btnCancel.m_bMouseFocus = true;
    prompt.m_btnCancel.update();
    const QImage hidden = prompt.m_btnCancel.grab().toImage();
    EXPECT_NE(hidden, keyboard);
    Key(Qt::Key_Shift);
    EXPECT_FALSE(prompt.m_btnCancel.m_bMouseFocus);
    EXPECT_EQ(prompt.m_btnCancel.grab().toImage(), keyboard);
    prompt.DestroyWindow();
}

} // namespace
