// Every window read as a screen reader reads it, through Qt's accessibility: each control a
// person acts on or reads has its name, role and key states (one table per window), a box never
// offers its cue as typed text, the notice bar is a status line, and the Home page's state,
// elapsed time and rates read as words. (That each notice is announced needs the desktop's
// accessibility bus: tests/desktop/a11y.py listens for it.)
#include "WindowsFixture.h"

#include "common/CImageButtonAutoOffStyles.h"

#include <QLabel>

using namespace windowstest;

namespace {

// Each state is its own bit, so Bits can OR any set of them together and compare the result in one
// step.
constexpr unsigned kFocusable = 1;
constexpr unsigned kDisabled = 2;
constexpr unsigned kPassword = 4;
constexpr unsigned kChecked = 8;
constexpr unsigned kInvisible = 16;

struct Expected {
    const char* name;
    QAccessible::Role role;
    // States outside these five bits are not compared.
    unsigned states; // the bits above that must be set; the others must be clear
};

// Keeps only the five compared states of a node; for example a focusable password box gives 1 | 4
// = 5.
unsigned Bits(const QAccessible::State& s) {
    return (s.focusable ? kFocusable : 0) | (s.disabled ? kDisabled : 0) | (s.passwordEdit ? kPassword : 0) |
           (s.checked ? kChecked : 0) | (s.invisible ? kInvisible : 0);
}

// Each row must match a node of the tree by name, role and states (of two nodes with one name,
// the one whose visibility the row expects).
void ExpectTree(QWidget* window, std::initializer_list<Expected> rows) {
    // Only the listed rows are checked; other nodes in the tree are ignored.
    const std::vector<Node> tree = Tree(window);
    for (const Expected& row : rows) {
        const Node* found = nullptr;
        // The first node with the name is kept unless a later one matches the row's visibility. So
        // "Old Password", present but hidden on the Home page, can be checked on both pages.
        for (const Node& n : tree)
            if (n.name == QLatin1String(row.name) &&
                (!found || n.state.invisible == bool(row.states & kInvisible)))
                found = &n;
        // A missing node fails only its own row, and the other rows are still checked.
        if (!found) {
            ADD_FAILURE() << "no node named \"" << row.name << "\"";
            continue;
        }
        EXPECT_EQ(found->role, row.role) << row.name;
        EXPECT_EQ(Bits(found->state), row.states) << row.name << ": states";
    }
}

// Returns the first node in tree order with the role, or nullptr.
const Node* FindByRole(const std::vector<Node>& tree, QAccessible::Role role) {
    for (const Node& n : tree)
        if (n.role == role)
            return &n;
    return nullptr;
}

class Accessibility : public WindowsFixture {};

TEST_F(Accessibility, ConsentLoginAndVerificationWindows) {
    CPrivacyPolicyDlg consent;
    Show(consent);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&consent)->text(QAccessible::Name), "Privacy Policy");
    ExpectTree(&consent, {
                             {"Accept", QAccessible::Button, kFocusable},
                             {"Privacy Policy", QAccessible::Link, kFocusable},
                             {"Quorvane Privacy Policy", QAccessible::StaticText, 0},
                             {"Close", QAccessible::Button, kFocusable},
                         });
    consent.DestroyWindow();

    // An empty stored user name makes the login window open with its boxes empty and their cues
    // showing.
    WriteProfileString(QStringLiteral("Settings"), QStringLiteral("Username"), QString());
    CLoginDlg login;
    Show(login);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&login)->role(), QAccessible::Dialog);
    ExpectTree(&login, {
                           {"Customer ID", QAccessible::EditableText, kFocusable},
                           {"User name", QAccessible::EditableText, kFocusable},
                           {"Password", QAccessible::EditableText, kFocusable | kPassword},
                           {"Login", QAccessible::Button, kFocusable},
                           {"Close", QAccessible::Button, kFocusable},
                       });
    // Busy: the button says so and is unavailable.
    login.m_btnLogin.setEnabled(false);
    login.m_btnLogin.setText(QStringLiteral("Login..."));
    ExpectTree(&login, {{"Login...", QAccessible::Button, kFocusable | kDisabled}});
    login.DestroyWindow();

    // The phone number is shown masked: 11 characters give "138****5678", as the static text row
    // expects.
    CDlgPhoneAuth sms(QStringLiteral("13812345678"), QStringLiteral("bob"), QStringLiteral("10086"),
                      QStringLiteral("Bob-2024"), nullptr);
    Show(sms);
    ExpectTree(&sms, {
                         {"Verification code", QAccessible::EditableText, kFocusable},
                         {"Send", QAccessible::Button, kFocusable},
                         {"O K", QAccessible::Button, kFocusable},
                         {"138****5678", QAccessible::StaticText, 0},
                         {"Close", QAccessible::Button, kFocusable},
                     });
    // The countdown state: the button is disabled and its name is the remaining time.
    sms.m_btnSend.setEnabled(false);
    sms.m_btnSend.setText(QStringLiteral("60s"));
    ExpectTree(&sms, {{"60s", QAccessible::Button, kFocusable | kDisabled}});
    sms.DestroyWindow();
}

TEST_F(Accessibility, MainWindowPagesSignOutAndUpdatePrompt) {
    mainwndtest::TestMainDlg dlg;
    Open(dlg);
    // Reports a connect result of 0, which the tests treat as connected; the connect button then
    // reads "Stop".
    Result(dlg, 0); // connected
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&dlg)->text(QAccessible::Name), "Quorvane");
    // On the Home page the password boxes of the Setting page exist but are hidden, so they are
    // read as invisible.
    ExpectTree(&dlg, {
                         {"Home", QAccessible::Button, kFocusable | kChecked},
                         {"Setting", QAccessible::Button, kFocusable},
                         {"Log", QAccessible::Button, kFocusable},
                         {"Sign out", QAccessible::Button, kFocusable},
                         {"Stop", QAccessible::Button, kFocusable},
                         {"Receive rate 0 Kbps", QAccessible::StaticText, 0},
                         {"Send rate 0 Kbps", QAccessible::StaticText, 0},
                         {"Elapsed time 00:00:00", QAccessible::StaticText, 0},
                         {"About", QAccessible::Button, kFocusable},
                         {"Minimize", QAccessible::Button, kFocusable},
                         {"Close", QAccessible::Button, kFocusable},
                         {"Old Password", QAccessible::EditableText, kFocusable | kPassword | kInvisible},
                     });

    dlg.SwitchPage(PAGE_SETTING);
    // Switching pages swaps which controls are visible: the password boxes show and Stop becomes
    // invisible.
    ExpectTree(&dlg, {
                         {"Home", QAccessible::Button, kFocusable},
                         {"Setting", QAccessible::Button, kFocusable | kChecked},
                         {"Old Password", QAccessible::EditableText, kFocusable | kPassword},
                         {"New Password", QAccessible::EditableText, kFocusable | kPassword},
                         {"Confirm Password", QAccessible::EditableText, kFocusable | kPassword},
                         {"Save Changes", QAccessible::Button, kFocusable},
                         {"Stop", QAccessible::Button, kFocusable | kInvisible},
                     });
    dlg.SwitchPage(PAGE_LOG);
    ExpectTree(&dlg, {{"Log", QAccessible::List, kFocusable}});

    CPromptDlg prompt;
    Show(prompt);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&prompt)->text(QAccessible::Name), "Sign out");
    ExpectTree(&prompt, {
                            {"Do you want to sign out ?", QAccessible::StaticText, 0},
                            {"Confirm", QAccessible::Button, kFocusable},
                            {"Cancel", QAccessible::Button, kFocusable},
                            {"Close", QAccessible::Button, kFocusable},
                        });
    prompt.DestroyWindow();

    // A mandatory offer hides Later and drops the feature note that the optional offer shows.
    for (bool mandatory : {false, true}) {
        CCheckUpgradeDlg offer(Offer(mandatory));
        Show(offer);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(&offer)->text(QAccessible::Name),
                  "Discover A New Version V3.0.65");
        if (mandatory)
            ExpectTree(&offer, {{"Upgrade", QAccessible::Button, kFocusable},
                                {"Later", QAccessible::Button, kFocusable | kInvisible}});
        else
            ExpectTree(&offer, {{"Upgrade", QAccessible::Button, kFocusable},
                                {"Later", QAccessible::Button, kFocusable},
                                {"Faster reconnects", QAccessible::StaticText, 0}});
        offer.DestroyWindow();
    }
}

TEST_F(Accessibility, HomeReadsTheConnectionStateTimeAndRatesInWords) {
    mainwndtest::TestMainDlg dlg;
    Open(dlg);
    auto* connect = QAccessible::queryAccessibleInterface(&dlg.m_btnConnect);
    // Before any result the connect button reads "Connecting" and is unavailable.
    EXPECT_EQ(connect->text(QAccessible::Description), "Connecting");
    EXPECT_TRUE(connect->state().disabled);
    Result(dlg, 0);
    EXPECT_EQ(connect->text(QAccessible::Name), "Stop");
    EXPECT_EQ(connect->text(QAccessible::Description), "Connected");

    // Two samples 2 s apart make a rate; the label reads it with its unit.
    Sample(dlg, QStringLiteral("1000,1000"));
    m_clock.Advance(2000);
    Sample(dlg, QStringLiteral("251000,26000"));
    const QString recv = Text(dlg, IDC_RECV_RATE) + u' ' + Text(dlg, IDC_RECV_UNIT);
    EXPECT_NE(Text(dlg, IDC_RECV_RATE), "0");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(dlg.GetDlgItem(IDC_RECV_RATE))->text(QAccessible::Name),
              "Receive rate " + recv);

    m_clock.Advance(3000);
    // After the clock moves 3000 ms, a direct timer tick makes the chronometer refresh its text,
    // and its name follows that text.
    dlg.m_chronometer.WindowProc(WM_TIMER, TIMER_CHRONOMETER, 0);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&dlg.m_chronometer)->text(QAccessible::Name),
              "Elapsed time " + dlg.m_chronometer.text());
    EXPECT_NE(dlg.m_chronometer.text(), "00:00:00");

    // Stopping resets the description to "Disconnected" and the send rate name to 0 Kbps.
    dlg.OnConnectButton(); // Stop
    EXPECT_EQ(connect->text(QAccessible::Name), "Connect");
    EXPECT_EQ(connect->text(QAccessible::Description), "Disconnected");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(dlg.GetDlgItem(IDC_SEND_RATE))->text(QAccessible::Name),
              "Send rate 0 Kbps");
}

TEST_F(Accessibility, BoxesOfferTypedTextOnlyAndPasswordsAsStars) {
    WriteProfileString(QStringLiteral("Settings"), QStringLiteral("Username"), QString());
    CLoginDlg login;
    Show(login);
    // Moving focus away from every box makes the user-name box show its cue text.
    login.setFocus(); // no box focused: the user-name box shows its cue
    QCoreApplication::processEvents();
    ASSERT_EQ(login.m_editUsername.text(), "Enter the username");
    QAccessibleInterface* user = QAccessible::queryAccessibleInterface(&login.m_editUsername);
    QAccessibleTextInterface* text = user->textInterface();
    ASSERT_NE(text, nullptr);
    // The cue sits in the widget's text but must not appear as the value or in the text interface;
    // it appears only as the description.
    EXPECT_EQ(user->text(QAccessible::Value), "") << "the cue is not the box's value";
    EXPECT_EQ(text->characterCount(), 0);
    EXPECT_EQ(text->text(0, 100), "");
    EXPECT_EQ(user->text(QAccessible::Description), "Enter the username") << "the cue describes the box";

    login.m_editUsername.setFocus();
    QTest::keyClicks(&login.m_editUsername, "alice");
    EXPECT_EQ(user->text(QAccessible::Value), "alice");
    // Characters 1 to 3 of "alice" are "li", and after five key presses the cursor is at 5.
    EXPECT_EQ(text->text(1, 3), "li");
    EXPECT_EQ(text->cursorPosition(), 5);

    QAccessibleInterface* password = QAccessible::queryAccessibleInterface(&login.m_editPassword);
    login.setFocus();
    QCoreApplication::processEvents();
    // The password state must hold even while the box shows its cue instead of dots.
    EXPECT_TRUE(password->state().passwordEdit) << "a password field stays one while it shows no dots";
    login.m_editPassword.setFocus();
    QTest::keyClicks(&login.m_editPassword, "Alice-2024");
    // Ten typed characters read as ten stars, both as the value and through the text interface.
    EXPECT_EQ(password->text(QAccessible::Value), "**********");
    EXPECT_EQ(password->textInterface()->text(0, 10), "**********");

    // Text put in by an assistive technology counts as typed: the cue flag goes.
    QAccessibleInterface* customer = QAccessible::queryAccessibleInterface(&login.m_editCustomerId);
    // Text inserted through the accessible editable-text interface must clear the cue flag, as
    // typed text does.
    customer->editableTextInterface()->insertText(0, QStringLiteral("10086"));
    EXPECT_EQ(login.m_editCustomerId.text(), "10086");
    EXPECT_FALSE(login.m_editCustomerId.m_bShowingCue);
    login.DestroyWindow();
}

TEST_F(Accessibility, TheNoticeBarIsAStatusLine) {
    WriteProfileString(QStringLiteral("Settings"), QStringLiteral("Username"), QString());
    CLoginDlg login;
    Show(login);
    std::vector<Node> tree = Tree(&login);
    // The notice bar is found by its status bar role, since its name changes with each notice.
    const Node* notice = FindByRole(tree, QAccessible::StatusBar);
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->state.invisible);
    EXPECT_FALSE(notice->state.disabled) << "made of a disabled button, but not unavailable";
    EXPECT_FALSE(notice->state.focusable);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(&login.m_btnMessage)
                    ->actionInterface()
                    ->actionNames()
                    .isEmpty())
        << "nothing to press";

    // With every box empty, pressing Login shows the customer ID notice and makes the bar visible.
    login.m_btnLogin.click(); // nothing typed
    tree = Tree(&login);
    notice = FindByRole(tree, QAccessible::StatusBar);
    EXPECT_EQ(notice->name, "Invalid customer ID");
    EXPECT_FALSE(notice->state.invisible);
    login.DestroyWindow();
}

} // namespace
