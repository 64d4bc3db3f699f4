// A keyring daemon that hangs: every question to it waits exactly the keyring's bound on the
// clock and no longer, and the start then keeps the secrets in the settings file.
#include "platform/Seams.h"
#include "platform/desktop/Keyring.h"
#include "platform/time/ManualClock.h"
#include "secrets/SecretsTestSupport.h"
#include "support/PrivateKeyring.h"
#include "support/TestEnv.h"

#include <future>

namespace {

class SilentKeyring : public SecretsTest {
protected:
    static void SetUpTestSuite() {
        PrivateKeyring& bus = PrivateKeyring::ForProcess(false);
        if (!bus.StartSilentKeyring())
            FAIL() << bus.Error().toStdString();
    }
};

TEST_F(SilentKeyring, AQuestionWaitsTheBoundOnTheClockThenTheStartUsesTheFile) {
    ManualClock clock;
    ScopedSeams seams([&](Seams& s) { s.clock = &clock; });

    // A worker asks; the answer is due only when the whole bound has passed.
    std::future<KeyringResult> asked =
        std::async(std::launch::async, [] { return GetKeyring()->Read("secrets_silent", "Password:1:a"); });
    ASSERT_TRUE(SpinUntil([&] { return clock.Waiters() == 1; }));
    clock.Advance(Keyring::KEYRING_WAIT_MS - 1);
    EXPECT_EQ(asked.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout) << "gave up early";
    clock.Advance(1);
    ASSERT_EQ(asked.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(asked.get().status, KeyringStatus::TimedOut);

    // At start, on the user-interface thread: one bounded wait, then the settings file for the run.
    clock.SetAutoAdvance(true);
    StoreAccount("10086", "carol@example.com");
    ASSERT_TRUE(Put("Password", "SlPw-1"));
    InitSecretSettings();
    EXPECT_FALSE(SecretsInKeyring());
    EXPECT_TRUE(NewLog().contains("kept in the settings file (the keyring did not answer in time"))
        << NewLog().toStdString();
    EXPECT_EQ(Get("Password"), "SlPw-1");
}

// The program's start chooses on a worker: the caller goes on at once while the keyring hangs,
// and the choice falls to the file when the bound has passed.
TEST_F(SilentKeyring, TheStartChoosesOnAWorkerWithoutHoldingUpItsCaller) {
    ManualClock clock;
    ScopedSeams seams([&](Seams& s) { s.clock = &clock; });
    StoreAccount("10086", "carol@example.com");
    ASSERT_TRUE(Put("Password", "SlPw-2"));

    StartSecretSettings();
    ASSERT_TRUE(SpinUntil([&] { return clock.Waiters() == 1; }));
    EXPECT_FALSE(SecretSettingsSettled());
    clock.Advance(Keyring::KEYRING_WAIT_MS);
    ASSERT_TRUE(WaitForSecretSettings());
    EXPECT_TRUE(SecretSettingsSettled());
    EXPECT_FALSE(SecretsInKeyring());
    EXPECT_TRUE(NewLog().contains("kept in the settings file (the keyring did not answer in time"))
        << NewLog().toStdString();
    EXPECT_EQ(Get("Password"), "SlPw-2");
}

} // namespace
