// The SMS verification inside a sign-in, against the simulator: the masked number, the Send
// button's lock counted on the clock, what goes on the wire, the outcomes and their texts.
#include "WindowTestSupport.h"

#include "platform/files/Profile.h"
#include "platform/time/WorkerThread.h"
#include "platform/ui/Messages.h"
#include "signin/CDlgPhoneAuth.h"
#include "signin/CLoginDlg.h"
#include "signin/SmsThreads.h"

#include <QDir>

using namespace signintest;

namespace {

const QString kSettings = QStringLiteral("Settings");

// Each case follows one rule: the four characters before the last four become stars, for lengths
// 11 to 15 counted with any plus sign and space. "13812345678" (11) keeps "138" and "5678". "+86
// 1381234567" (14) keeps "+86 13" and "4567". The 15-digit case keeps seven and four. The ten- and
// sixteen-character numbers and the empty string give "Invalid Number".
TEST(MaskPhoneNumber, MasksTheFourBeforeTheLastFourOfElevenToFifteen) {
    const struct {
        const char* number;
        const char* shown;
    } cases[] = {
        {"1381234567", "Invalid Number"},       {"13812345678", "138****5678"},
        {"+86 1381234567", "+86 13****4567"},   {"123456789012345", "1234567****2345"},
        {"1234567890123456", "Invalid Number"}, {"", "Invalid Number"},
    };
    // The input is streamed into the failure message so a failing case names its number.
    for (const auto& c : cases)
        EXPECT_EQ(MaskPhoneNumber(c.number), c.shown) << c.number;
}

// The fixture agrees to the privacy policy and stores the current auth address, so the login
// window goes straight on to signing in. ScopedClock hands the dialogs' timers to the test, which
// moves them with Advance.
class PhoneAuthTest : public SimFixture {
protected:
    void SetUp() override {
        SimFixture::SetUp();
        SetRegistryKey(QStringLiteral("Orvix Networks"));
        WriteProfileInt(kSettings, "AgreePrivacyPolicy", 1);
        WriteProfileString(kSettings, "AuthUrl", "http://orch.quorvane.example/api/mobile/v2/auth");
        g_bManualLogin = false;
    }

    // Signs bob in from stored values; sms runs inside the SMS dialog once it is open.
    INT_PTR SignInBob(const std::function<void(CDlgPhoneAuth&)>& sms) {
        // Bob is the scenario's account with a phone number and an SMS code, so his sign-in goes
        // on to the SMS dialog.
        WriteProfileString(kSettings, "CustomerId", "10086");
        WriteProfileString(kSettings, "Username", "bob");
        WriteProfileString(kSettings, "Password", "Bob-2024");
        CLoginDlg dlg;
        return RunModal(dlg, [&] {
            // Waits until exactly one auth request is journalled and the login window holds bob's
            // phone number; only then is the dialog due to open.
            ASSERT_TRUE(
                RunUntil([&] { return JournalOf("auth").size() == 1 && !dlg.m_strPhoneNumber.isEmpty(); }));
            // This is queued before the clock moves because the advance below opens the SMS
            // dialog. The callback then runs from the event loop while that dialog is visible.
            QTimer::singleShot(0, [&] {
                auto* phone = FindOpenDialog<CDlgPhoneAuth>();
                ASSERT_NE(phone, nullptr);
                sms(*phone);
                // If sms returned with the dialog still open (an assertion ended it early), it is
                // cancelled so the login window's run can go on.
                if (phone->isVisible())
                    phone->EndDialog(IDCANCEL);
            });
            m_clock.clock.Advance(100); // timer 1001 opens the SMS dialog
            // The login window is either idle again or closed; both facts are kept for the tests
            // that check the window after the SMS dialog ends.
            RunUntil([&] { return !dlg.IsBusy() || !dlg.isVisible(); });
            m_loginBusyAfterSms = dlg.IsBusy();
            m_loginUser = dlg.m_editUsername.text();
        });
    }

    ScopedClock m_clock;
    // Starts as busy, so a test whose wait never reached the check does not read an idle window.
    bool m_loginBusyAfterSms = true;
    QString m_loginUser;
};

TEST_F(PhoneAuthTest, CodeRequestLockAndVerificationCompleteTheSignIn) {
    // This old token must travel as X-LW-AUTH-HEADER on the first auth request only (checked
    // below), never on the SMS calls.
    WriteProfileString(kSettings, "AuthToken", "tok-old");
    // An address stored by an earlier version: the SMS calls, like the sign-in, use the current path.
    WriteProfileString(kSettings, "AuthUrl", "http://orch.quorvane.example/api/user/auth?x=1");
    const INT_PTR result = SignInBob([&](CDlgPhoneAuth& sms) {
        EXPECT_EQ(sms.GetDlgItemText(IDC_SMS_PHONE), "138****5678");
        sms.m_btnSend.click();
        // The button is disabled by the press, before the worker posts anything.
        EXPECT_FALSE(sms.m_btnSend.isEnabled()) << "locked by the press itself";
        // A second press before the worker's first message asks for nothing.
        SendMessage(sms.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(IDC_SMS_SEND, BN_CLICKED), 0);
        ASSERT_TRUE(RunUntil([&] { return !sms.m_btnSend.isEnabled(); }));
        // The border is grey while locked; it turns green again at unlock.
        EXPECT_EQ(sms.m_btnSend.m_clrBorder, QColor(183, 183, 183));
        ASSERT_TRUE(RunUntil([&] { return LogMessages().contains("Get SMS successfully"); }));

        // Worked count: one second after the send shows "60s", 59 more show "1s" and still locked,
        // and one more restores "Send" and enables it.
        m_clock.clock.Advance(1000);
        EXPECT_EQ(sms.m_btnSend.text(), "60s");
        m_clock.clock.Advance(59000);
        EXPECT_EQ(sms.m_btnSend.text(), "1s");
        EXPECT_FALSE(sms.m_btnSend.isEnabled());
        m_clock.clock.Advance(1000);
        EXPECT_EQ(sms.m_btnSend.text(), "Send");
        EXPECT_TRUE(sms.m_btnSend.isEnabled());
        EXPECT_EQ(sms.m_btnSend.m_clrBorder, QColor(109, 188, 101));

        // The dialog must be the active window with the code box focused for the typed keys and
        // Return to reach it.
        QApplication::setActiveWindow(&sms);
        sms.m_editCode.setFocus();
        QTest::keyClicks(&sms.m_editCode, "246810");
        QTest::keyClick(&sms, Qt::Key_Return); // Enter verifies
        // Verify stays disabled while its worker runs.
        EXPECT_FALSE(sms.m_btnVerify.isEnabled());
        RunUntil([&] { return !sms.isVisible(); });
    });
    EXPECT_EQ(result, IDOK);
    // The token the verification returned replaces tok-old, and the old-style address is rewritten
    // to the current auth path.
    EXPECT_EQ(GetProfileString(kSettings, "AuthToken", ""), "tok-bob");
    EXPECT_EQ(GetProfileString(kSettings, "AuthUrl", ""), "http://orch.quorvane.example/api/mobile/v2/auth");

    const auto send = JournalOf("smsSend");
    ASSERT_EQ(send.size(), 1u);
    // The send address is built from the stored host with the current path, not from
    // /api/user/auth?x=1.
    EXPECT_EQ(send[0].url, "http://orch.quorvane.example/api/mobile/v2/verification/send");
    // The customer ID "10086" goes out as a number; the body is matched byte for byte.
    EXPECT_EQ(send[0].body, R"({"phoneNumber":"13812345678","customerId":10086,"accountName":"bob"})");
    const auto verify = JournalOf("smsVerify");
    ASSERT_EQ(verify.size(), 1u);
    EXPECT_EQ(verify[0].url, "http://orch.quorvane.example/api/mobile/v2/auth");
    EXPECT_EQ(verify[0].body,
              R"({"password":"Bob-2024","customerId":10086,"accountName":"bob", "support2FA":true, )"
              R"("verification":"246810"})");
    for (const auto& e : {send[0], verify[0]}) {
        EXPECT_EQ(Header(e, "sn"), std::nullopt) << e.url;
        EXPECT_EQ(Header(e, "X-LW-AUTH-HEADER"), std::nullopt) << e.url;
    }
    EXPECT_EQ(Header(JournalOf("auth")[0], "X-LW-AUTH-HEADER"), "tok-old");
    const QStringList lines = LogMessages();
    for (const char* line :
         {"Before get SMS", "Post param",
          R"({"phoneNumber":"13812345678","customerId":10086,"accountName":"bob"})", "Get SMS successfully",
          "Before SMS auth", "Verifying username and password", "Get raw token"})
        EXPECT_TRUE(lines.contains(QString::fromUtf8(line))) << line;
    // The joined log must not hold the code, the password or the returned token anywhere, not even
    // inside a longer line.
    const QString log = lines.join(u'\n');
    EXPECT_FALSE(log.contains("246810")) << "the code never reaches the log";
    EXPECT_FALSE(log.contains("Bob-2024"));
    EXPECT_FALSE(log.contains("tok-bob")) << "nor the token the verification returned";
}

TEST_F(PhoneAuthTest, AVerifiedTokenThatCannotBeStoredIsLogged) {
    const INT_PTR result = SignInBob([&](CDlgPhoneAuth& sms) {
        // A folder where the settings' temporary copy goes: reads work, every write fails.
        ASSERT_TRUE(QDir().mkpath(ProfileFilePath() + ".tmp"));
        sms.m_btnSend.click();
        ASSERT_TRUE(RunUntil([&] { return LogMessages().contains("Get SMS successfully"); }));
        sms.m_editCode.setText("246810");
        // setText leaves the cue flag set, and a box showing its cue counts as empty; clearing the
        // flag makes "246810" the code.
        sms.m_editCode.m_bShowingCue = FALSE;
        sms.m_btnVerify.click();
        RunUntil([&] { return !sms.isVisible(); });
    });
    EXPECT_EQ(result, IDOK) << "the sign-in itself succeeded";
    // The sign-in still returns IDOK, but the token is missing and the failure is logged exactly
    // once.
    EXPECT_EQ(GetProfileString(kSettings, "AuthToken", ""), "");
    EXPECT_EQ(LogMessages().count("Failed to store AuthToken"), 1);
}

TEST_F(PhoneAuthTest, FailuresShowTheirTextsAndLeaveTheButtonsUsable) {
    SignInBob([&](CDlgPhoneAuth& sms) {
        // Presses Verify, waits for the button to come back, and returns the message bar's text.
        auto verifyOutcome = [&] {
            sms.m_btnVerify.click();
            RunUntil([&] { return sms.m_btnVerify.isEnabled(); });
            return sms.m_btnMessage.text();
        };
        // The cue is no code.
        EXPECT_EQ(verifyOutcome(), "Please input verification code");
        // An empty code is refused before any request leaves.
        EXPECT_TRUE(JournalOf("smsVerify").empty());

        sms.m_editCode.setText("111111");
        sms.m_editCode.m_bShowingCue = FALSE;
        // A verification that cannot start leaves the button usable for another try.
        WorkerThread::FailNextStartsForTest(1);
        sms.m_btnVerify.click();
        // The thread failure shows at once, without waiting for a worker.
        EXPECT_EQ(sms.m_btnMessage.text(), "Can not start thread");
        EXPECT_TRUE(sms.m_btnVerify.isEnabled());

        // The simulator rejects 111111, since bob's code is 246810.
        EXPECT_EQ(verifyOutcome(), "1003 Wrong verification code") << "the service's code and message";

        // A 403 with an empty body maps to 2001; the log line after "Verification failed" gives
        // return code 0 and the status.
        FailWith("smsVerify", {{"status", 403}, {"body", ""}});
        EXPECT_EQ(verifyOutcome(), "2001 Wrong username or password!");
        const QStringList lines = LogMessages();
        const qsizetype failed = lines.lastIndexOf("Verification failed");
        ASSERT_GE(failed, 0);
        EXPECT_EQ(lines.value(failed + 1), "Return code 0 statusCode 403");

        // A 200 whose body is an empty object has no recognised outcome and shows as 2009 with
        // code=100.
        FailWith("smsVerify", {{"status", 200}, {"body", nlohmann::ordered_json::object()}});
        EXPECT_EQ(verifyOutcome(), "2009 Unknown error code=100");

        // With no network the request fails with return code 12029 and status 0, which is shown as
        // 2009 with that code.
        MakeNetworkUnreachable();
        sms.m_btnSend.click();
        ASSERT_TRUE(RunUntil([&] { return sms.m_btnMessage.isVisible(); }));
        EXPECT_EQ(sms.m_btnMessage.text(), "2009 Unknown error code=12029");
        const QStringList after = LogMessages();
        EXPECT_EQ(after.value(after.lastIndexOf("Get SMS failed") + 1), "Return code 12029 statusCode 0");
        EXPECT_TRUE(sms.m_btnSend.isEnabled()) << "a failed request unlocks Send at once";
        EXPECT_EQ(sms.m_btnSend.text(), "Send");
    });
    // None of these outcomes stored a token.
    EXPECT_EQ(GetProfileString(kSettings, "AuthToken", "none"), "none");
}

TEST_F(PhoneAuthTest, ClosingTheDialogLeavesTheLoginWindowIdleWithItsValues) {
    // Escape cancels only the SMS dialog, so RunModal has to end the login window itself.
    const INT_PTR result = SignInBob([&](CDlgPhoneAuth& sms) { QTest::keyClick(&sms, Qt::Key_Escape); });
    EXPECT_EQ(result, kScriptLeftOpen) << "the login window stayed open";
    EXPECT_FALSE(m_loginBusyAfterSms);
    EXPECT_EQ(m_loginUser, "bob");
    EXPECT_EQ(GetProfileString(kSettings, "AuthToken", "none"), "none");
}

TEST_F(PhoneAuthTest, AVerificationThatEndsAfterTheDialogClosedIsDropped) {
    // The gate holds the verification request at the simulator until OpenGate releases it.
    FailWith("smsVerify", {{"gate", "verify"}});
    const INT_PTR result = SignInBob([&](CDlgPhoneAuth& sms) {
        sms.m_editCode.setText("246810");
        sms.m_editCode.m_bShowingCue = FALSE;
        sms.m_btnVerify.click();
        ASSERT_FALSE(sms.m_btnVerify.isEnabled());
        ASSERT_TRUE(RunUntil([&] { return HeldAtGate("verify"); }));
        // The dialog closes while its worker is still waiting on the held request.
        QTest::keyClick(&sms, Qt::Key_Escape);
    });
    EXPECT_EQ(result, kScriptLeftOpen) << "a late verification never completes the sign-in";
    EXPECT_FALSE(m_loginBusyAfterSms);
    // Opened only after RunModal returned, so the worker finishes with both windows destroyed.
    OpenGate("verify");
    // The worker finishes with both windows gone; its outcome finds no window.
    ASSERT_TRUE(RunUntil([&] { return LogMessages().contains("Get raw token"); }));
    // This delivers any outcome the worker posted; the test passes if nothing acts on the gone
    // windows.
    QCoreApplication::processEvents();
}

} // namespace
