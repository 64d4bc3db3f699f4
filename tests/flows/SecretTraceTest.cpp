// Secrets leave no trace: a whole run (sign-in with an SMS code, connect, password change,
// sign-out) against the real simulator and route helper, in a network namespace of the test's
// own, with an account password, SMS code, token, tunnel password, pre-shared key and new
// password that each carry a marker of their own. Afterwards no marker may appear in the log,
// the log list, the command lines of the processes the run started, any file of the profile but
// the settings file, or the simulator's journal outside the places the wire needs it.
//
// Built twice: with a real keyring daemon on a private session bus (QUORVANE_TRACE_KEYRING), where
// the settings file must never hold a marker either and the password and token are seen in the
// keyring, and with no Secret Service at all, where they stay in the settings file as before.
#include "support/NetnsRun.h"

#include "common/CPromptDlg.h"
#include "core/SecretSettings.h"
#include "mainwnd/CMainDlg.h"
#include "platform/desktop/ProcessStart.h"
#include "signin/CDlgPhoneAuth.h"
#include "signin/CLoginDlg.h"
#include "support/PrivateKeyring.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QListWidget>
#include <QTimer>
#include <nlohmann/json.hpp>

#include <set>

namespace {

const QString kSettings = QStringLiteral("Settings");

// Letters and digits only, so neither JSON nor form encoding changes them on the wire or in a
// file; the account password also holds a quote, which a masker must see past.
struct Marker {
    const char* what;
    const char* text;
};
const Marker kPassword{"account password", "SntlPw7c1e"};
const Marker kCode{"SMS code", "SntlCode81d7"};
const Marker kToken{"token", "SntlTok9a3d"};
const Marker kTunnelPassword{"tunnel password", "SntlTunPw5e8c"};
const Marker kKey{"pre-shared key", "SntlPsk2f6b"};
const Marker kNewPassword{"new password", "SntlNewPw4b2f"};
const Marker kMarkers[] = {kPassword, kCode, kToken, kTunnelPassword, kKey, kNewPassword};
const QString kAccountPassword = QStringLiteral("Pw\"") + kPassword.text;

// Where the wire carries a secret: the sign-in ("auth") and the SMS verification ("smsVerify")
// send the password in their bodies and the verification also the code; the password change sends
// the old and the new password in its form; the token travels as the X-LW-AUTH-HEADER header.
// The tunnel password and the key are only ever proved to the gateway, never sent.
struct WirePlace {
    std::string marker;
    std::string endpoint;
    std::string part; // "body" or a header's name
    bool operator<(const WirePlace& o) const {
        return std::tie(marker, endpoint, part) < std::tie(o.marker, o.endpoint, o.part);
    }
};
bool AllowedOnWire(const WirePlace& p) {
    if (p.marker == kPassword.text)
        return (p.endpoint == "auth" || p.endpoint == "smsVerify" || p.endpoint == "setPassword") &&
               p.part == "body";
    if (p.marker == kCode.text)
        return p.endpoint == "smsVerify" && p.part == "body";
    if (p.marker == kNewPassword.text)
        return p.endpoint == "setPassword" && p.part == "body";
    if (p.marker == kToken.text)
        return p.part == "X-LW-AUTH-HEADER";
    return false;
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The command line of a process, its arguments joined by blanks.
QByteArray CommandLine(pid_t pid) {
    QByteArray line = ReadAll(QStringLiteral("/proc/%1/cmdline").arg(pid));
    line.replace('\0', ' ');
    return line;
}

// This process's children (the route helper and whatever the run started) with their command lines.
std::vector<std::pair<pid_t, QByteArray>> Children() {
    std::vector<std::pair<pid_t, QByteArray>> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number)
            continue;
        const QByteArray stat = ReadAll(QStringLiteral("/proc/%1/stat").arg(pid));
        // pid (comm) state ppid ...: the name may hold blanks and parentheses, so read after the last ')'.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toInt() == getpid())
            children.emplace_back(pid, CommandLine(pid));
    }
    return children;
}

// The suite's name says which of the two builds ran.
#ifdef QUORVANE_TRACE_KEYRING
constexpr bool kWithKeyring = true;
#define SECRET_TRACE SecretTraceWithKeyring
#else
constexpr bool kWithKeyring = false;
#define SECRET_TRACE SecretTrace
#endif

class SECRET_TRACE : public NetnsRun {
protected:
    static void SetUpTestSuite() { PrivateKeyring::ForProcess(kWithKeyring); }

    void SetUp() override {
        const nlohmann::json account = {{"customerId", "10086"},
                                        {"userName", "carol@example.com"},
                                        {"password", kAccountPassword.toStdString()},
                                        {"phoneNumber", "13812345678"},
                                        {"verificationCode", kCode.text},
                                        {"token", kToken.text}};
        nlohmann::json scenario = nlohmann::json::parse(netnsrun::kScenario);
        scenario["accounts"] = {account};
        scenario["connect"]["ipsecPassword"] = kTunnelPassword.text;
        scenario["connect"]["psk"] = kKey.text;
        StartRun(scenario.dump());
        if (IsSkipped() || HasFatalFailure())
            return;
        StoreSignIn("carol@example.com", kAccountPassword);
        // As at the program's start: the store is chosen and an earlier version's values move.
        InitSecretSettings();
        ASSERT_EQ(SecretsInKeyring(), kWithKeyring);
    }

    void TearDown() override {
        ResetSecretSettingsForTest();
        NetnsRun::TearDown();
    }

    // With a keyring the settings file never holds a secret; without one it may.
    void ExpectSettingsFileClean(const std::string& when) {
        if (kWithKeyring)
            ExpectNoMarker(ReadAll(ProfileFilePath()), "the settings file " + when);
    }

    // The secrets the keyring holds for this program's items.
    static QByteArray InKeyring() {
        return PrivateKeyring::ForProcess(kWithKeyring)
            .Secrets({{QStringLiteral("server"), ProfileApplicationName()}})
            .join(u' ')
            .toUtf8();
    }

    // Fails for every marker in `text`, naming where it was found.
    static void ExpectNoMarker(const QByteArray& text, const std::string& where) {
        for (const Marker& m : kMarkers)
            EXPECT_FALSE(text.contains(m.text)) << "the " << m.what << " appears in " << where << ":\n"
                                                << text.toStdString();
    }

    int Journaled(const std::string& endpoint, int status) {
        int n = 0;
        for (const JournalEntry& e : JournalOf(endpoint))
            n += e.status == status;
        return n;
    }

    ProcessStartCapture m_starts;
};

TEST_F(SECRET_TRACE, NoSecretOutsideTheSettingsFileAndTheWire) {
    // Sign-in from the stored values; the account asks for the SMS code, typed into its dialog.
    std::function<void()> answerSms = [&] {
        auto* sms = [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = dynamic_cast<CDlgPhoneAuth*>(w); d && d->isVisible())
                    return d;
            return static_cast<CDlgPhoneAuth*>(nullptr);
        }();
        if (!sms) {
            QTimer::singleShot(10, answerSms);
            return;
        }
        sms->m_btnSend.click();
        ASSERT_TRUE(RunUntil([&] { return Journaled("smsSend", 200) == 1; }));
        sms->m_editCode.setText(QString::fromLatin1(kCode.text));
        sms->m_editCode.m_bShowingCue = FALSE;
        sms->m_btnVerify.click();
        RunUntil([&] { return !sms->isVisible(); });
    };
    QTimer::singleShot(0, answerSms);
    {
        CLoginDlg login;
        ASSERT_TRUE(login.Create());
        ASSERT_TRUE(RunUntil([&] { return !login.isVisible(); }));
        login.DestroyWindow();
    }
    ASSERT_EQ(GetProfileString(kSettings, "AuthToken", ""), kToken.text) << "signed in with the code";
    ExpectSettingsFileClean("after the sign-in");
    if (kWithKeyring) {
        EXPECT_TRUE(InKeyring().contains(kPassword.text)) << "the password was kept in the keyring";
        EXPECT_TRUE(InKeyring().contains(kToken.text)) << "the token was kept in the keyring";
    }

    CMainDlg main;
    SetMainWindow(&main);
    ASSERT_TRUE(main.Create());
    ASSERT_TRUE(RunUntil([&] { return main.m_nConnState == CONN_CONNECTED; }));

    // The processes alive while connected: this one and its children (the route helper).
    std::vector<std::pair<pid_t, QByteArray>> processes = Children();
    processes.emplace_back(getpid(), CommandLine(getpid()));
    EXPECT_GE(processes.size(), 2u);

    main.SwitchPage(PAGE_SETTING);
    main.m_editOldPassword.setText(kAccountPassword);
    main.m_editNewPassword.setText(QString::fromLatin1(kNewPassword.text));
    main.m_editConfirmPassword.setText(QString::fromLatin1(kNewPassword.text));
    main.m_btnSave.click();
    ASSERT_TRUE(RunUntil([&] { return main.m_btnMessage.isVisible(); }));
    EXPECT_EQ(main.m_btnMessage.text(), "Password changed");
    ExpectSettingsFileClean("while connected");

    QTimer::singleShot(0, [&] {
        if (auto* prompt = dynamic_cast<CPromptDlg*>(main.m_pSignOutPrompt))
            prompt->m_btnOK.click();
    });
    main.m_btnSignOut.click();
    ASSERT_FALSE(main.isVisible()) << "signed out";
    QCoreApplication::processEvents();
    QStringList listed;
    if (auto* list = main.GetDlgItemAs<QListWidget>(IDC_LOG_LIST))
        for (int i = 0; i < list->count(); ++i)
            listed << list->item(i)->text();
    main.DestroyWindow();
    SetMainWindow(nullptr);
    const QByteArray helperLog = StopRouteHelper();

    // Sign-out took the password and the token from whichever store held them.
    ExpectSettingsFileClean("after the sign-out");
    EXPECT_EQ(GetProfileString(kSettings, "Password", "none"), kWithKeyring ? "none" : "");
    EXPECT_EQ(GetProfileString(kSettings, "AuthToken", "none"), kWithKeyring ? "none" : "");
    if (kWithKeyring)
        ExpectNoMarker(InKeyring(), "the keyring after the sign-out");

    // Every secret was really in play.
    EXPECT_EQ(Journaled("auth", 200), 1);
    EXPECT_EQ(Journaled("smsVerify", 200), 1);
    EXPECT_EQ(Journaled("setPassword", 200), 1);
    EXPECT_GE(Journaled("connect", 200), 1);

    // The log file and every other file of the profile but the settings file.
    int files = 0;
    QDirIterator it(testenv::Home(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path == ProfileFilePath() || !it.fileInfo().isFile())
            continue;
        ++files;
        ExpectNoMarker(ReadAll(path), path.toStdString());
    }
    EXPECT_GE(files, 1) << "the log at least";
    ASSERT_TRUE(ReadAll(g_strLogFile).contains("Change password successfully"))
        << "the log covers the whole run";
    ASSERT_TRUE(listed.join(u'\n').contains("Connected"));
    ExpectNoMarker(listed.join(u'\n').toUtf8(), "the log list");
    ExpectNoMarker(helperLog, "the route helper's log");

    for (const auto& [pid, line] : processes)
        ExpectNoMarker(line, "the command line of process " + std::to_string(pid));
    ASSERT_EQ(m_starts.Starts().size(), 1u) << "the fresh copy after the sign-out";
    for (const auto& start : m_starts.Starts())
        ExpectNoMarker((QStringList{start.program} + start.arguments + start.commandLine).join(u' ').toUtf8(),
                       "the fresh copy's command line");

    // The journal: every place a marker was seen, against the places the wire needs it.
    std::set<WirePlace> seen;
    for (const JournalEntry& e : Journal())
        for (const Marker& m : kMarkers) {
            if (e.url.find(m.text) != std::string::npos)
                seen.insert({m.text, e.endpoint, "url"});
            if (e.body.find(m.text) != std::string::npos)
                seen.insert({m.text, e.endpoint, "body"});
            for (const auto& [name, value] : e.headers)
                if (name.find(m.text) != std::string::npos || value.find(m.text) != std::string::npos)
                    seen.insert({m.text, e.endpoint, name});
        }
    for (const WirePlace& p : seen)
        EXPECT_TRUE(AllowedOnWire(p))
            << p.marker << " in the " << p.part << " of a request to " << p.endpoint;
    // The places the wire needs were really used, so the scan above saw the secrets pass.
    for (const WirePlace& needed :
         {WirePlace{kPassword.text, "auth", "body"}, WirePlace{kCode.text, "smsVerify", "body"},
          WirePlace{kNewPassword.text, "setPassword", "body"},
          WirePlace{kToken.text, "connect", "X-LW-AUTH-HEADER"}})
        EXPECT_TRUE(seen.count(needed)) << needed.marker << " never reached " << needed.endpoint;
}

} // namespace
