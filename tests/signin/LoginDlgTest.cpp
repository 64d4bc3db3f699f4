// The login window offscreen against the simulator: typing and Login, validation, the busy look,
// the automatic sign-in, the outcome texts, the placement and the privacy consent.
#include "WindowTestSupport.h"

#include "core/SecretSettings.h"
#include "platform/Seams.h"
#include "platform/desktop/Keyring.h"
#include "platform/desktop/OpenUrl.h"
#include "platform/files/Profile.h"
#include "platform/time/WorkerThread.h"
#include "platform/ui/Messages.h"
#include "res/AppMessages.h"
#include "signin/CLoginDlg.h"
#include "signin/CPrivacyPolicyDlg.h"
#include "signin/SigninMessages.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>

#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>

#include <sys/stat.h>

using namespace signintest;

namespace {

const QString kSettings = QStringLiteral("Settings");
// The address the simulator's discovery answers with; automatic sign-ins rewrite older stored
// paths to it.
const QString kAuthUrl = QStringLiteral("http://orch.quorvane.example/api/mobile/v2/auth");

class LoginDlgTest : public SimFixture {
protected:
    void SetUp() override {
        SimFixture::SetUp();
        SetRegistryKey(QStringLiteral("Orvix Networks"));
        // Consent already given keeps the privacy dialog out of the way; the consent tests set
        // this back to 0.
        WriteProfileInt(kSettings, "AgreePrivacyPolicy", 1);
        g_bManualLogin = false;
    }
    // Stores everything an automatic sign-in needs: the customer ID, credentials and the address.
    void StoreCredentials(const QString& user, const QString& password) {
        WriteProfileString(kSettings, "CustomerId", "10086");
        WriteProfileString(kSettings, "Username", user);
        WriteProfileString(kSettings, "Password", password);
        WriteProfileString(kSettings, "AuthUrl", kAuthUrl);
    }
    // Sets a box's text directly, without key events, and keeps the cue flag in step: an empty box
    // counts as showing its cue.
    static void Fill(CImageEdit& edit, const QString& value) {
        edit.setText(value);
        edit.m_bShowingCue = value.isEmpty();
    }
    // The tests move this clock on themselves, so timed steps fire without real waiting.
    ScopedClock m_clock;
};

TEST_F(LoginDlgTest, TypedCredentialsSignInTrimmedAndAreStored) {
    CLoginDlg dlg;
    const INT_PTR result = RunModal(dlg, [&] {
        // The focus starts in the customer ID box (its cue gives way); the user name shows its cue.
        EXPECT_EQ(dlg.focusWidget(), &dlg.m_editCustomerId);
        EXPECT_TRUE(dlg.m_editCustomerId.m_bShowingCue);
        EXPECT_EQ(dlg.m_editUsername.text(), "Enter the username");
        // The surrounding blanks must be trimmed before validation, before sending and before
        // storing.
        Type(&dlg, dlg.m_editCustomerId, "  10086 ");
        Type(&dlg, dlg.m_editUsername, " alice ");
        Type(&dlg, dlg.m_editPassword, "Alice-2024");
        EXPECT_EQ(dlg.m_editPassword.echoMode(), QLineEdit::Password);
        EXPECT_NE(dlg.m_editPassword.displayText(), "Alice-2024") << "the typed password is hidden";
        dlg.m_btnLogin.click();
        // Busy at once, before any answer.
        EXPECT_FALSE(dlg.m_btnLogin.isEnabled());
        EXPECT_EQ(dlg.m_btnLogin.text(), "Login...");
        // Busy greys both the text and the border of the button.
        EXPECT_EQ(dlg.m_btnLogin.m_clrText, QColor(178, 184, 187));
        EXPECT_EQ(dlg.m_btnLogin.m_clrBorder, QColor(178, 184, 187));
        // The modal run ends when the dialog hides, which happens on a successful sign-in.
        RunUntil([&] { return !dlg.isVisible(); });
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(JournalOf("discovery").size(), 1u) << "a typed sign-in always asks discovery";
    ASSERT_EQ(JournalOf("auth").size(), 1u);
    EXPECT_EQ(JournalOf("auth")[0].body,
              R"({"password":"Alice-2024","customerId":10086,"accountName":"alice", "support2FA":true})");
    EXPECT_EQ(GetProfileString(kSettings, "CustomerId", ""), "10086");
    EXPECT_EQ(GetProfileString(kSettings, "Username", ""), "alice");
    EXPECT_EQ(GetProfileString(kSettings, "Password", ""), "Alice-2024");
    EXPECT_EQ(GetProfileString(kSettings, "AuthUrl", ""), kAuthUrl);
    EXPECT_TRUE(LogMessages().contains("OnUserAuthResult successfully"));
    // The flag a typed sign-in sets is cleared again after a success.
    EXPECT_FALSE(g_bManualLogin);
}

TEST_F(LoginDlgTest, ASignInWhoseValuesCannotBeStoredSaysSoInTheLog) {
    CLoginDlg dlg;
    const INT_PTR result = RunModal(dlg, [&] {
        Type(&dlg, dlg.m_editCustomerId, "10086");
        Type(&dlg, dlg.m_editUsername, "alice");
        Type(&dlg, dlg.m_editPassword, "Alice-2024");
        // From here on the configuration folder is a file: every settings write fails.
        QFile blocker(testenv::Home() + "/config-blocker");
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(blocker.fileName()));
        dlg.m_btnLogin.click();
        RunUntil([&] { return !dlg.isVisible(); });
    });
    EXPECT_EQ(result, IDOK) << "the sign-in itself succeeded";
    const QStringList log = LogMessages();
    // The address is written by discovery and again after the sign-in.
    const std::pair<const char*, qsizetype> lines[] = {
        {"Failed to store AuthUrl", 2},  {"Failed to store AuthToken", 1},  {"Failed to store Username", 1},
        {"Failed to store Password", 1}, {"Failed to store CustomerId", 1},
    };
    // Each failed write is logged once per attempt, naming its key.
    for (const auto& [line, count] : lines)
        EXPECT_EQ(log.count(QString::fromLatin1(line)), count) << line;
}

TEST_F(LoginDlgTest, ValidationStopsAtTheFirstBadValueWithoutARequest) {
    // 64 and 30 are the longest customer ID and user name accepted; the cases one longer (65 and
    // 31) fail, and passwords are accepted only from 6 to 16 characters.
    const QString id64(64, u'7'), user30(30, u'u');
    struct Case {
        QString customerId, user, password;
        const char* text;
    } cases[] = {
        {"", "alice", "Alice-2024", "Invalid customer ID"},
        {QString(65, u'1'), "alice", "Alice-2024", "Invalid customer ID"},
        {"   ", "alice", "Alice-2024", "Invalid customer ID"},
        {id64, "   ", "Alice-2024", "Invalid username"},
        {id64, QString(31, u'u'), "Alice-2024", "Invalid username"},
        {id64, user30, "12345", "Invalid password"},
        {id64, user30, QString(17, u'p'), "Invalid password"},
        {id64, user30, "", "Invalid password"},
    };
    CLoginDlg dlg;
    RunModal(dlg, [&] {
        bool enter = false;
        // Earlier values stay valid in each case, so the message shows which check comes first.
        for (const Case& c : cases) {
            Fill(dlg.m_editCustomerId, c.customerId);
            Fill(dlg.m_editUsername, c.user);
            Fill(dlg.m_editPassword, c.password);
            // The Enter key is the Login command too.
            enter ? QTest::keyClick(&dlg, Qt::Key_Return) : dlg.m_btnLogin.click();
            enter = !enter;
            EXPECT_TRUE(dlg.m_btnMessage.isVisible()) << c.text;
            EXPECT_EQ(dlg.m_btnMessage.text(), c.text) << c.customerId.size() << "/" << c.user.size();
            // A validation failure must not leave the button busy.
            EXPECT_TRUE(dlg.m_btnLogin.isEnabled());
        }
        EXPECT_TRUE(Journal().empty());

        // At the limits every value passes; blanks inside a password stay. The unknown customer
        // then fails in discovery.
        Fill(dlg.m_editCustomerId, id64);
        Fill(dlg.m_editUsername, user30);
        // Seven characters with inner blanks: the password is not trimmed, unlike the customer ID
        // and user name.
        Fill(dlg.m_editPassword, " 12 45 ");
        dlg.m_btnLogin.click();
        EXPECT_FALSE(dlg.m_btnMessage.isVisible()) << "the bar hides when an action starts";
        RunUntil([&] { return !dlg.IsBusy(); });
        // The 64-digit ID is unknown to the simulator, so discovery fails and its text replaces
        // the bar's content.
        EXPECT_EQ(dlg.m_btnMessage.text(), "Wrong customer ID!");
        EXPECT_EQ(dlg.m_editPassword.text(), " 12 45 ") << "typed values stay";
    });
    EXPECT_EQ(JournalOf("discovery").size(), 2u);
}

TEST_F(LoginDlgTest, StoredCredentialsSignInWithoutAClickAndWithoutDiscovery) {
    StoreCredentials("alice", "Alice-2024");
    // An older path is stored here; the automatic sign-in must rewrite it to kAuthUrl before
    // sending.
    WriteProfileString(kSettings, "AuthUrl", "http://orch.quorvane.example/api/user/auth");
    WriteProfileString(kSettings, "AuthToken", "tok-old");
    CLoginDlg dlg;
    const INT_PTR result = RunModal(dlg, [&] {
        // Stored credentials start the sign-in on opening, with no click.
        EXPECT_TRUE(dlg.IsBusy());
        EXPECT_EQ(dlg.m_btnLogin.text(), "Login...");
        EXPECT_FALSE(dlg.m_editUsername.m_bShowingCue);
        EXPECT_EQ(dlg.m_editUsername.text(), "alice");
        RunUntil([&] { return !dlg.isVisible(); });
    });
    EXPECT_EQ(result, IDOK);
    const auto journal = Journal();
    // One request only: the automatic sign-in uses the stored address without discovery.
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].url, kAuthUrl.toStdString()) << "the old path is rewritten";
    EXPECT_EQ(Header(journal[0], "X-LW-AUTH-HEADER"), "tok-old");
    EXPECT_EQ(GetProfileString(kSettings, "AuthUrl", ""), kAuthUrl);
    EXPECT_EQ(GetProfileString(kSettings, "AuthToken", ""), "tok-alice");
}

// A copy started by sign-out whose password could not be forgotten still finds it stored: it
// fills the boxes but sends nothing until the user presses Login.
TEST_F(LoginDlgTest, ACopyStartedBySignOutNeverSignsInByItself) {
    StoreCredentials("alice", "Alice-2024");
    CLoginDlg dlg;
    // Set before the window opens, this keeps the stored credentials from starting a sign-in.
    dlg.m_bStartedBySignOut = true;
    const INT_PTR result = RunModal(dlg, [&] {
        EXPECT_FALSE(dlg.IsBusy());
        EXPECT_EQ(dlg.m_editUsername.text(), "alice");
        // Moves the clock well on, and processEvents runs any timer that has become due, so a
        // delayed automatic sign-in would show up in the journal here.
        m_clock.clock.Advance(5000);
        QCoreApplication::processEvents();
        EXPECT_TRUE(JournalOf("auth").empty());
        dlg.m_btnLogin.click();
        RunUntil([&] { return !dlg.isVisible(); });
    });
    EXPECT_EQ(result, IDOK) << "a click still signs in";
}

// A keyring whose every answer waits until the test opens it, as a keyring daemon the session
// bus is still starting does; it keeps its items in memory.
class HeldKeyring : public Keyring {
public:
    // Public so the test can read what was written. The overrides touch it only while holding the
    // lock Wait returns.
    std::map<QString, QString> items;

    // Sets the flag under the lock and wakes every held call; calling it again is harmless.
    void Open() {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }
    // True once any call has reached the keyring, even one still held.
    bool Asked() {
        std::lock_guard lock(m_mutex);
        return m_asked > 0;
    }
    KeyringResult Read(const QString&, const QString& key) override {
        std::unique_lock lock = Wait();
        const auto it = items.find(key);
        return it == items.end() ? KeyringResult{KeyringStatus::NotFound, {}, {}}
                                 : KeyringResult{KeyringStatus::Ok, it->second, {}};
    }
    KeyringResult Write(const QString&, const QString& key, const QString& text) override {
        std::unique_lock lock = Wait();
        items[key] = text;
        return {KeyringStatus::Ok, {}, {}};
    }
    KeyringResult Remove(const QString&, const QString& key) override {
        std::unique_lock lock = Wait();
        // erase returns the number removed, 0 or 1, which picks the status.
        return {items.erase(key) ? KeyringStatus::Ok : KeyringStatus::NotFound, {}, {}};
    }

private:
    // Counts the call before blocking, so Asked sees held calls. It returns the lock still held,
    // so the caller's map access is serialized with the other calls.
    std::unique_lock<std::mutex> Wait() {
        std::unique_lock lock(m_mutex);
        ++m_asked;
        m_cv.wait(lock, [this] { return m_open; });
        return lock;
    }
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
    int m_asked = 0;
};

// The program's start chooses where the secrets live on a worker: the window opens while the
// keyring has not answered, without the password and deaf to Login; once the keyring answers, the
// password an earlier version left in the file has moved there, fills the box, and the automatic
// sign-in runs with it.
TEST_F(LoginDlgTest, TheWindowOpensBeforeTheKeyringAnswersAndSignsInOnceItHas) {
    StoreCredentials("alice", "Alice-2024");
    auto keyring = std::make_shared<HeldKeyring>();
    ScopedSeams seams([&](Seams& s) { s.keyring = keyring; });
    // Starts choosing the secret store on a worker; that worker blocks in the keyring until Open.
    StartSecretSettings();
    CLoginDlg dlg;
    const INT_PTR result = RunModal(dlg, [&] {
        // Once the keyring has been asked, the worker is known to be held there, so what follows
        // happens before any answer.
        ASSERT_TRUE(RunUntil([&] { return keyring->Asked(); }));
        EXPECT_FALSE(SecretSettingsSettled());
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(dlg.m_editUsername.text(), "alice");
        EXPECT_TRUE(dlg.m_editPassword.text().isEmpty()) << "no password before the keyring answers";
        EXPECT_FALSE(dlg.IsBusy());
        // Login while the values are unsettled must do nothing, not start a sign-in with an empty
        // password.
        dlg.m_btnLogin.click();
        QCoreApplication::processEvents();
        EXPECT_FALSE(dlg.IsBusy()) << "Login waits for the stored values";
        EXPECT_TRUE(Journal().empty());

        keyring->Open();
        // Either state is accepted, because the sign-in may already have finished and closed the
        // window.
        ASSERT_TRUE(RunUntil([&] { return dlg.IsBusy() || !dlg.isVisible(); }));
        EXPECT_EQ(dlg.m_editPassword.text(), "Alice-2024");
        RunUntil([&] { return !dlg.isVisible(); });
    });
    keyring->Open(); // should a check above have ended the run early
    // The worker must have finished before the store is inspected.
    ASSERT_TRUE(WaitForSecretSettings());
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(JournalOf("auth").size(), 1u);
    EXPECT_TRUE(SecretsInKeyring());
    EXPECT_EQ(keyring->items[SecretKeyFor("10086", "alice", "Password")], "Alice-2024");
    ResetSecretSettingsForTest();
    EXPECT_EQ(GetProfileString(kSettings, "Password", "none"), "none") << "moved out of the file";
}

TEST_F(LoginDlgTest, OutcomesBecomeTheirTexts) {
    struct Case {
        UINT message;
        DWORD code;
        const char* serverText; // null: none
        const char* shown;
    } cases[] = {
        {WM_AUTH_RESULT, 405, nullptr, "2001 Wrong username or password!"},
        {WM_AUTH_RESULT, 403, "Locked out", "Locked out"},
        {WM_AUTH_RESULT, 500, "1007 Locked out", "1007 Locked out"},
        {WM_AUTH_RESULT, 401, "Account disabled", "Account disabled"},
        {WM_AUTH_RESULT, 501, nullptr, "2009 Unknown error code=501"},
        {WM_AUTH_RESULT, 404, nullptr, "2009 Unknown error code=404"},
        {WM_AUTH_RESULT, 12007, nullptr, "2003 Can not resolve server address"},
        {WM_AUTH_RESULT, 12002, nullptr, "2002 Request time out. The network might be unavailable"},
        {WM_DISCOVERY_FAILED, 405, nullptr, "Authentication failed code=405 "},
        {WM_DISCOVERY_FAILED, 403, nullptr, "Wrong customer ID!"},
        {WM_DISCOVERY_FAILED, 406, nullptr, "Wrong customer ID!"},
        {WM_DISCOVERY_FAILED, 12007, nullptr, "2002 Request time out. The network might be unavailable"},
        {WM_DISCOVERY_FAILED, 503, nullptr, "Authentication failed code=503 "},
    };
    CLoginDlg dlg;
    // Created without a modal run, so outcome messages can be sent straight to it.
    ASSERT_TRUE(dlg.Create());
    // Worked rows: auth 405 without text gives the wrong-credentials text; server text is shown as
    // it is; other codes give "2009 Unknown error code=N". For discovery, 403 and 406 mean a wrong
    // customer ID, and 12007 gives the time-out text there but the resolve text for auth.
    for (const Case& c : cases) {
        const QString text = c.serverText ? QString::fromUtf8(c.serverText) : QString();
        // lParam carries a pointer to the QString; SendMessage is synchronous, so the local text
        // outlives its use.
        SendMessage(dlg.GetSafeHwnd(), c.message, c.code, c.serverText ? reinterpret_cast<LPARAM>(&text) : 0);
        EXPECT_EQ(dlg.m_btnMessage.text(), c.shown) << c.message << " " << c.code;
        // Every outcome must leave Login usable again.
        EXPECT_TRUE(dlg.m_btnLogin.isEnabled());
    }
    dlg.DestroyWindow();
}

TEST_F(LoginDlgTest, UnreachableDiscoveryShowsTheTimeOutAndLeavesLoginUsable) {
    MakeNetworkUnreachable();
    CLoginDlg dlg;
    RunModal(dlg, [&] {
        Type(&dlg, dlg.m_editCustomerId, "10086");
        Type(&dlg, dlg.m_editUsername, "alice");
        Type(&dlg, dlg.m_editPassword, "Alice-2024");
        dlg.m_btnLogin.click();
        RunUntil([&] { return !dlg.IsBusy(); });
        EXPECT_EQ(dlg.m_btnMessage.text(), "2002 Request time out. The network might be unavailable");
        EXPECT_TRUE(dlg.m_btnLogin.isEnabled());
        EXPECT_EQ(dlg.m_btnLogin.text(), "Login");
        EXPECT_EQ(dlg.m_editUsername.text(), "alice");
    });
    // Unlike a successful sign-in, the failure leaves g_bManualLogin set.
    EXPECT_TRUE(g_bManualLogin) << "a discovery failure leaves the flag set";
}

TEST_F(LoginDlgTest, StoredPositionIsRestoredOnlyWithTheSameMonitorCountAndPositiveCoordinates) {
    // The stored monitor count must equal this count for the position to be restored.
    const int monitors = static_cast<int>(QGuiApplication::screens().size());
    struct Case {
        int storedMonitors, x, y;
        bool moved;
    } cases[] = {{monitors, 40, 30, true},
                 {monitors + 1, 40, 30, false},
                 {monitors, 0, 30, false},
                 {monitors, 40, -5, false}};
    for (const Case& c : cases) {
        WriteProfileInt(kSettings, "Monitor", c.storedMonitors);
        WriteProfileInt(kSettings, "X", c.x);
        WriteProfileInt(kSettings, "Y", c.y);
        CLoginDlg dlg;
        // A known starting place, so a position that is not restored cannot match the stored one
        // by chance.
        dlg.move(3, 4);
        ASSERT_TRUE(dlg.Create());
        EXPECT_EQ(dlg.pos() == QPoint(c.x, c.y), c.moved) << c.storedMonitors << " " << c.x << "," << c.y;
        // The current count is stored whether or not the position was restored.
        EXPECT_EQ(GetProfileInt(kSettings, "Monitor", 0), monitors);
        dlg.move(70, 80);
        dlg.DestroyWindow();
        EXPECT_EQ(GetProfileInt(kSettings, "X", 0), 70) << "the position is saved when the window goes";
        EXPECT_EQ(GetProfileInt(kSettings, "Y", 0), 80);
    }

    // A first start stores the count; a start with the same count leaves the file untouched.
    ASSERT_TRUE(RemoveProfileFileValue(kSettings, "Monitor"));
    for (const bool first : {true, false}) {
        struct stat before {};
        ASSERT_EQ(stat(QFile::encodeName(ProfileFilePath()).constData(), &before), 0);
        CLoginDlg dlg;
        ASSERT_TRUE(dlg.Create());
        EXPECT_EQ(GetProfileInt(kSettings, "Monitor", 0), monitors);
        struct stat after {};
        ASSERT_EQ(stat(QFile::encodeName(ProfileFilePath()).constData(), &after), 0);
        // A write replaces the profile file, which gives it a new inode, so an unchanged inode
        // means nothing was written.
        EXPECT_EQ(before.st_ino != after.st_ino, first) << (first ? "not stored" : "rewritten");
        dlg.DestroyWindow();
    }
}

TEST_F(LoginDlgTest, ConsentIsAskedBeforeTheAutomaticSignInAndAcceptanceIsStored) {
    WriteProfileInt(kSettings, "AgreePrivacyPolicy", 0);
    StoreCredentials("alice", "Alice-2024");
    QStringList opened;
    // Records the opened addresses instead of opening a browser.
    SetOpenUrlHookForTest([&](const QString& url) {
        opened << url;
        return true;
    });
    CLoginDlg dlg;
    const INT_PTR result = RunModal(dlg, [&] {
        EXPECT_FALSE(dlg.IsBusy()) << "no sign-in before the consent";
        // Queued with no delay, so it runs inside the privacy dialog's own event loop once that
        // dialog is open.
        QTimer::singleShot(0, [&] {
            auto* privacy = FindOpenDialog<CPrivacyPolicyDlg>();
            ASSERT_NE(privacy, nullptr);
            EXPECT_EQ(privacy->GetDlgItemText(1057), "Quorvane Privacy Policy");
            privacy->m_linkPolicy.click();
            EXPECT_TRUE(privacy->isVisible()) << "the link leaves the dialog open";
            EXPECT_TRUE(Journal().empty());
            privacy->m_btnAccept.click();
        });
        // This advance fires the consent prompt, which runs modally, so the check below comes
        // after Accept.
        m_clock.clock.Advance(kPrivacyConsentDelayMs);
        EXPECT_EQ(GetProfileInt(kSettings, "AgreePrivacyPolicy", 0), 1);
        RunUntil([&] { return !dlg.isVisible(); });
    });
    SetOpenUrlHookForTest({});
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(opened, QStringList{QString::fromUtf16(kPrivacyPolicyUrl)});
}

TEST_F(LoginDlgTest, RefusingTheConsentEndsTheLoginWindowWithoutSigningIn) {
    WriteProfileInt(kSettings, "AgreePrivacyPolicy", 0);
    StoreCredentials("alice", "Alice-2024");
    CLoginDlg dlg;
    const INT_PTR result = RunModal(dlg, [&] {
        QTimer::singleShot(0, [&] {
            // Escape refuses the consent; the if keeps a missing dialog from crashing the test.
            if (auto* privacy = FindOpenDialog<CPrivacyPolicyDlg>())
                QTest::keyClick(privacy, Qt::Key_Escape);
        });
        m_clock.clock.Advance(kPrivacyConsentDelayMs);
    });
    // Refusing the consent cancels the login window itself.
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_TRUE(Journal().empty());
    EXPECT_EQ(GetProfileInt(kSettings, "AgreePrivacyPolicy", 0), 0);
}

TEST_F(LoginDlgTest, ClosingTheWindowDuringASignInDropsTheLateOutcome) {
    StoreCredentials("alice", "Alice-2024");
    // The reply carries a token, so it can be seen whether the worker still finished after the
    // window was gone.
    FailWith("auth", {{"status", 200}, {"body", {{"X-LW-AUTH-HEADER", "tok-late"}}}, {"gate", "auth"}});
    {
        // Scoped so the dialog is destroyed before the gate opens.
        CLoginDlg dlg;
        const INT_PTR result = RunModal(dlg, [&] {
            // The window closes while its worker is inside the request.
            ASSERT_TRUE(RunUntil([&] { return HeldAtGate("auth"); }));
            QTest::keyClick(&dlg, Qt::Key_Escape);
        });
        EXPECT_EQ(result, IDCANCEL);
    }
    OpenGate("auth");
    // The worker still completes and stores the token after its window is gone.
    ASSERT_TRUE(RunUntil([&] { return GetProfileString(kSettings, "AuthToken", "") == "tok-late"; }));
    QCoreApplication::processEvents();
    // The window's success handler logs this line, so its absence shows the outcome was dropped.
    EXPECT_FALSE(LogMessages().contains("OnUserAuthResult successfully")) << "the gone window got no outcome";
}

TEST_F(LoginDlgTest, AWorkerThatCannotStartLeavesLoginUsable) {
    CLoginDlg dlg;
    RunModal(dlg, [&] {
        Type(&dlg, dlg.m_editCustomerId, "10086");
        Type(&dlg, dlg.m_editUsername, "alice");
        Type(&dlg, dlg.m_editPassword, "Alice-2024");
        // Only the next start fails, so later tests are not affected.
        WorkerThread::FailNextStartsForTest(1);
        dlg.m_btnLogin.click();
        // The message and the idle state are set synchronously within the click.
        EXPECT_EQ(dlg.m_btnMessage.text(), "Can not start thread");
        EXPECT_FALSE(dlg.IsBusy());
        EXPECT_EQ(dlg.m_btnLogin.text(), "Login");
    });
    EXPECT_TRUE(Journal().empty());
}

TEST_F(LoginDlgTest, ActivationMessageShowsTheWindow) {
    // The message is registered by name, as the application registers it, so the broadcast below
    // carries the same number the dialog listens for.
    WM_ACTIVATE_INSTANCE = RegisterWindowMessage(QString::fromUtf16(kInstanceName));
    CLoginDlg dlg;
    ASSERT_TRUE(dlg.Create());
    dlg.hide();
    // Broadcast rather than sent to this window, so the dialog must pick the message out of the
    // general stream.
    PostMessage(HWND_BROADCAST, WM_ACTIVATE_INSTANCE, 0, 0);
    EXPECT_TRUE(RunUntil([&] { return dlg.isVisible(); }));
    dlg.DestroyWindow();
}

} // namespace
