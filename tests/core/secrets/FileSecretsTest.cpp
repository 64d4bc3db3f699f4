// Where there is no keyring to keep them, the password and the token stay in the settings file as
// every other value does; and a keyring that refuses never costs a value: a private session bus
// with no Secret Service on it, and a scripted keyring for the refusals.
#include "platform/Seams.h"
#include "platform/desktop/Keyring.h"
#include "secrets/SecretsTestSupport.h"
#include "support/PrivateKeyring.h"

#include <map>
#include <mutex>

namespace {

// A keyring that answers reads and writes as told, and keeps what it accepts.
class ScriptedKeyring : public Keyring {
public:
    KeyringStatus probe = KeyringStatus::NotFound; // the answer to a read of a missing item
    KeyringStatus writes = KeyringStatus::Ok;      // the answer to writes and removals
    std::map<QString, QString> items;
    int writesAsked = 0;

    KeyringResult Read(const QString&, const QString& key) override {
        std::lock_guard lock(m_mutex);
        if (probe != KeyringStatus::NotFound)
            return {probe, QString(), QStringLiteral("scripted")};
        const auto it = items.find(key);
        return it == items.end() ? KeyringResult{KeyringStatus::NotFound, QString(), QString()}
                                 : KeyringResult{KeyringStatus::Ok, it->second, QString()};
    }
    KeyringResult Write(const QString&, const QString& key, const QString& text) override {
        std::lock_guard lock(m_mutex);
        ++writesAsked;
        if (writes != KeyringStatus::Ok)
            return {writes, QString(), QStringLiteral("scripted refusal")};
        items[key] = text;
        return {KeyringStatus::Ok, QString(), QString()};
    }
    KeyringResult Remove(const QString&, const QString& key) override {
        std::lock_guard lock(m_mutex);
        ++writesAsked;
        if (writes != KeyringStatus::Ok)
            return {writes, QString(), QStringLiteral("scripted refusal")};
        return {items.erase(key) ? KeyringStatus::Ok : KeyringStatus::NotFound, QString(), QString()};
    }

private:
    std::mutex m_mutex;
};

class FileSecrets : public SecretsTest {
protected:
    static void SetUpTestSuite() { PrivateKeyring::ForProcess(false); }
};

TEST_F(FileSecrets, WithoutASecretServiceBothStayInTheFileAndTheLogSaysSoOnce) {
    StoreAccount("10086", "carol@example.com");
    ASSERT_TRUE(Put("Password", "FlPw-1")); // as an earlier version left it
    InitSecretSettings();
    EXPECT_FALSE(SecretsInKeyring());
    EXPECT_EQ(NewLog().count("Password and token are kept in the settings file"), 1)
        << NewLog().toStdString();
    EXPECT_TRUE(NewLog().contains("org.freedesktop.secrets"))
        << "the log says why: " << NewLog().toStdString();

    EXPECT_EQ(Get("Password"), "FlPw-1") << "automatic sign-in reads it as before";
    ASSERT_TRUE(WriteAccountSecret("10086", "carol@example.com", "AuthToken", "FlTok-2"));
    EXPECT_EQ(Get("AuthToken"), "FlTok-2");
    EXPECT_TRUE(SettingsFile().contains("\"AuthToken\"=\"FlTok-2\""));

    // Sign-out writes the empty texts, as the file store always has.
    ASSERT_TRUE(Put("Password", QString()));
    ASSERT_TRUE(Put("AuthToken", QString()));
    EXPECT_TRUE(SettingsFile().contains("\"Password\"=\"\""));
    EXPECT_TRUE(SettingsFile().contains("\"AuthToken\"=\"\""));
    EXPECT_EQ(NewLog().count("Password and token are kept"), 1);
}

TEST_F(FileSecrets, AKeyringThatRefusesLeavesEveryValueReadableAndTheFileAsItWas) {
    struct Row {
        const char* what;
        KeyringStatus probe;
        KeyringStatus writes;
        bool inKeyring;
        const char* logged;
    };
    const Row rows[] = {
        {"locked, unlock refused", KeyringStatus::Refused, KeyringStatus::Refused, false,
         "kept in the settings file (the keyring refused access"},
        {"no answer in time", KeyringStatus::TimedOut, KeyringStatus::TimedOut, false,
         "kept in the settings file (the keyring did not answer in time"},
        {"reads but refuses writes", KeyringStatus::NotFound, KeyringStatus::Refused, true,
         "Failed to move Password to the keyring (the keyring refused access: scripted refusal)"},
        {"reads but fails writes", KeyringStatus::NotFound, KeyringStatus::Failed, true,
         "Failed to move AuthToken to the keyring (the keyring failed: scripted refusal)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto keyring = std::make_shared<ScriptedKeyring>();
        keyring->probe = row.probe;
        keyring->writes = row.writes;
        ScopedSeams seams([&](Seams& s) { s.keyring = keyring; });
        StoreAccount("10086", "carol@example.com");
        ASSERT_TRUE(WriteProfileFileString("Settings", "Password", "FlPw-3"));
        ASSERT_TRUE(WriteProfileFileString("Settings", "AuthToken", "FlTok-4"));
        const QByteArray before = SettingsFile();

        InitSecretSettings();
        EXPECT_EQ(SecretsInKeyring(), row.inKeyring);
        EXPECT_TRUE(NewLog().contains(row.logged)) << NewLog().toStdString();
        EXPECT_EQ(SettingsFile(), before) << "a failed move leaves the file as it was";
        EXPECT_EQ(Get("Password"), "FlPw-3");
        EXPECT_EQ(Get("AuthToken"), "FlTok-4");

        // A new value the keyring will not take is kept in the file and read back from there.
        ASSERT_TRUE(Put("Password", "FlPw-5"));
        EXPECT_EQ(Get("Password"), "FlPw-5");
        EXPECT_TRUE(SettingsFile().contains("FlPw-5"));
        EXPECT_TRUE(keyring->items.empty());
        if (!row.inKeyring) {
            EXPECT_EQ(keyring->writesAsked, 0) << "a keyring found unusable at start is not asked again";
        }
        ResetSecretSettingsForTest();
    }
}

TEST_F(FileSecrets, AValueTheKeyringTookLeavesTheFileInTheSameStep) {
    auto keyring = std::make_shared<ScriptedKeyring>();
    ScopedSeams seams([&](Seams& s) { s.keyring = keyring; });
    StoreAccount("10086", "carol@example.com");
    InitSecretSettings();
    ASSERT_TRUE(SecretsInKeyring());

    // Refused once: the file keeps it, and it wins over an older item in the keyring.
    keyring->items[SecretKeyFor("10086", "carol@example.com", "Password")] = "FlPw-old";
    keyring->writes = KeyringStatus::Refused;
    ASSERT_TRUE(Put("Password", "FlPw-6"));
    EXPECT_TRUE(NewLog().contains("Failed to store Password in the keyring")) << NewLog().toStdString();
    EXPECT_FALSE(NewLog().contains("FlPw"));
    EXPECT_EQ(Get("Password"), "FlPw-6");

    // Taken the next time: out of the file at once.
    keyring->writes = KeyringStatus::Ok;
    ASSERT_TRUE(Put("Password", "FlPw-7"));
    EXPECT_FALSE(SettingsFile().contains("Password"));
    EXPECT_EQ(keyring->items[SecretKeyFor("10086", "carol@example.com", "Password")], "FlPw-7");
    EXPECT_EQ(Get("Password"), "FlPw-7");
}

TEST_F(FileSecrets, AKeyringThatStopsAnsweringIsNotAskedAgainThisRun) {
    auto keyring = std::make_shared<ScriptedKeyring>();
    ScopedSeams seams([&](Seams& s) { s.keyring = keyring; });
    StoreAccount("10086", "carol@example.com");
    InitSecretSettings();
    ASSERT_TRUE(SecretsInKeyring());

    keyring->writes = KeyringStatus::TimedOut;
    ASSERT_TRUE(Put("Password", "FlPw-8"));
    ASSERT_TRUE(Put("AuthToken", "FlTok-9"));
    EXPECT_EQ(keyring->writesAsked, 1) << "every later question would wait behind the one that hangs";
    EXPECT_EQ(NewLog().count("The keyring stopped answering"), 1) << NewLog().toStdString();
    EXPECT_EQ(Get("Password"), "FlPw-8");
    EXPECT_EQ(Get("AuthToken"), "FlTok-9");
    ASSERT_TRUE(Put("Password", QString()));
    EXPECT_EQ(Get("Password"), "");
    EXPECT_EQ(keyring->writesAsked, 1);
}

} // namespace
