// The password and the token in a real keyring daemon on a private session bus, unlocked with a
// test password: what is stored where, read back, cleared, and moved out of an earlier version's
// settings file.
#include "secrets/SecretsTestSupport.h"
#include "support/PrivateKeyring.h"

namespace {

class KeyringSecrets : public SecretsTest {
protected:
    static void SetUpTestSuite() { PrivateKeyring::ForProcess(true); }

    // The secrets the keyring holds for this program under an account's entry, read past the code
    // under test: the program names the item's service and the key names entry and account.
    static QStringList InKeyring(const QString& customerId, const QString& userName, const QString& entry) {
        return PrivateKeyring::ForProcess(true).Secrets(
            {{QStringLiteral("server"), ProfileApplicationName()},
             {QStringLiteral("user"), SecretKeyFor(customerId, userName, entry)}});
    }
    static QStringList AllOfThisProgram() {
        return PrivateKeyring::ForProcess(true).Secrets(
            {{QStringLiteral("server"), ProfileApplicationName()}});
    }
};

TEST_F(KeyringSecrets, PasswordAndTokenLiveInTheKeyringPerAccountAndSignOutClearsBoth) {
    InitSecretSettings();
    ASSERT_TRUE(SecretsInKeyring()) << NewLog().toStdString();
    EXPECT_EQ(NewLog().count("Password and token are kept in the desktop keyring"), 1);

    StoreAccount("10086", "carol@example.com");
    ASSERT_TRUE(Put("Password", "KrPw-marker-1"));
    // The token arrives for the account signing in, before the settings name it.
    ASSERT_TRUE(WriteAccountSecret("20077", "dave@example.com", "AuthToken", "KrTok-marker-2"));

    EXPECT_EQ(Get("Password"), "KrPw-marker-1");
    EXPECT_EQ(InKeyring("10086", "carol@example.com", "Password"), QStringList{"KrPw-marker-1"});
    EXPECT_EQ(InKeyring("20077", "dave@example.com", "AuthToken"), QStringList{"KrTok-marker-2"});
    EXPECT_EQ(Get("AuthToken"), "<none>") << "carol has no token";
    StoreAccount("20077", "dave@example.com");
    EXPECT_EQ(Get("AuthToken"), "KrTok-marker-2");
    // Every other setting stays in the file, and no secret is in it.
    EXPECT_TRUE(SettingsFile().contains("dave@example.com"));
    EXPECT_FALSE(SettingsFile().contains("marker")) << SettingsFile().toStdString();

    // A new password replaces the item rather than adding one.
    ASSERT_TRUE(Put("Password", "KrPw-marker-3"));
    EXPECT_EQ(InKeyring("20077", "dave@example.com", "Password"), QStringList{"KrPw-marker-3"});

    // Sign-out: both go, and nothing is left in either store.
    ASSERT_TRUE(Put("Password", QString()));
    ASSERT_TRUE(Put("AuthToken", QString()));
    EXPECT_EQ(Get("Password"), "<none>");
    EXPECT_EQ(Get("AuthToken"), "<none>");
    EXPECT_EQ(InKeyring("20077", "dave@example.com", "Password"), QStringList());
    EXPECT_EQ(InKeyring("20077", "dave@example.com", "AuthToken"), QStringList());
    EXPECT_EQ(AllOfThisProgram(), QStringList{"KrPw-marker-1"}) << "carol's item is carol's";
    EXPECT_FALSE(SettingsFile().contains("\"Password\"=")) << SettingsFile().toStdString();
    EXPECT_FALSE(SettingsFile().contains("marker"));
}

TEST_F(KeyringSecrets, ValuesAnEarlierVersionLeftInTheFileMoveToTheKeyringAtStart) {
    StoreAccount("10086", "carol@example.com");
    ASSERT_TRUE(WriteProfileFileString("Settings", "Password", "KrPw-old-4"));
    ASSERT_TRUE(WriteProfileFileString("Settings", "AuthToken", "KrTok-old-5"));

    InitSecretSettings();
    ASSERT_TRUE(SecretsInKeyring());
    EXPECT_FALSE(SettingsFile().contains("KrPw-old-4")) << SettingsFile().toStdString();
    EXPECT_FALSE(SettingsFile().contains("KrTok-old-5"));
    EXPECT_TRUE(SettingsFile().contains("carol@example.com"));
    EXPECT_EQ(InKeyring("10086", "carol@example.com", "Password"), QStringList{"KrPw-old-4"});
    EXPECT_EQ(InKeyring("10086", "carol@example.com", "AuthToken"), QStringList{"KrTok-old-5"});
    EXPECT_EQ(Get("Password"), "KrPw-old-4");
    EXPECT_EQ(Get("AuthToken"), "KrTok-old-5");
    EXPECT_TRUE(NewLog().contains("Moved Password from the settings file to the keyring"));
    EXPECT_FALSE(NewLog().contains("KrPw-old-4"));

    // An earlier version's sign-out left an empty password: it clears what the keyring holds.
    ASSERT_TRUE(WriteProfileFileString("Settings", "Password", QString()));
    ResetSecretSettingsForTest();
    InitSecretSettings();
    EXPECT_EQ(Get("Password"), "<none>");
    EXPECT_EQ(InKeyring("10086", "carol@example.com", "Password"), QStringList());
    EXPECT_FALSE(SettingsFile().contains("\"Password\"="));
}

// Last in the program: the keyring stays locked for the rest of the process.
TEST_F(KeyringSecrets, ALockedKeyringThatCannotBeOpenedLeavesTheFileAsItWas) {
    StoreAccount("10086", "carol@example.com");
    ASSERT_TRUE(WriteProfileFileString("Settings", "Password", "KrPw-locked-6"));
    ASSERT_TRUE(WriteProfileFileString("Settings", "AuthToken", "KrTok-locked-7"));
    const QByteArray before = SettingsFile();
    ASSERT_TRUE(PrivateKeyring::ForProcess(true).LockAll());

    InitSecretSettings();
    EXPECT_EQ(SettingsFile(), before) << NewLog().toStdString();
    EXPECT_FALSE(NewLog().contains("Moved")) << NewLog().toStdString();
    // Automatic sign-in still finds both, from the file.
    EXPECT_EQ(Get("Password"), "KrPw-locked-6");
    EXPECT_EQ(Get("AuthToken"), "KrTok-locked-7");
    EXPECT_FALSE(NewLog().contains("KrPw-locked-6"));
}

} // namespace
