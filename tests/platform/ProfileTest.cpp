/*
 * Checks the per-user profile store: values written by section and name go into a text file in
 * registry-export form under the configuration folder, and reads fall back to the caller's default
 * when a value is missing or has the other type. Before each test the fixture sets the key and
 * application name and deletes the file, so every test starts with no file, and afterwards it
 * clears both names. The tests cover the exact file bytes, owner-only permissions, round trips of
 * awkward texts and int limits, value names that ignore case, the name taken from the program
 * file, an unwritable folder and two threads writing at once.
 */
#include "platform/files/Profile.h"

#include "support/TestEnv.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <climits>
#include <thread>

namespace {

const QString kSettings = QStringLiteral("Settings");

class Profile : public ::testing::Test {
protected:
    void SetUp() override {
        SetRegistryKey("Orvix Networks");
        SetProfileApplicationName("quorvane");
        QFile::remove(ProfileFilePath());
    }
    void TearDown() override {
        SetRegistryKey(QString());
        SetProfileApplicationName(QString());
    }
    // Returns an empty array when the file cannot be opened, as before the first write.
    static QByteArray FileBytes() {
        QFile file(ProfileFilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST_F(Profile, FileReadsAsARegistryExport) {
    // The path is the configuration folder, then the key, then the application name with .reg.
    EXPECT_EQ(ProfileFilePath(), testenv::Home() + "/config/Orvix Networks/quorvane.reg");
    WriteProfileString(kSettings, "CustomerId", "12345");
    WriteProfileString(kSettings, "Username", "alice@example.com");
    WriteProfileInt(kSettings, "Monitor", 1);
    // Integers are written as dword followed by eight hex digits.
    EXPECT_EQ(FileBytes(), "REGEDIT4\n"
                           "\n"
                           "[HKEY_CURRENT_USER\\Software\\Orvix Networks\\quorvane\\Settings]\n"
                           "\"CustomerId\"=\"12345\"\n"
                           "\"Username\"=\"alice@example.com\"\n"
                           "\"Monitor\"=dword:00000001\n");
    // It holds the password: nobody else may read the file or enter its folder.
    EXPECT_EQ(QFileInfo(ProfileFilePath()).permissions() & 0x7777,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                  QFileDevice::WriteUser);
    // The folder also needs the execute bits, so its owner can enter it.
    EXPECT_EQ(QFileInfo(QFileInfo(ProfileFilePath()).path()).permissions() & 0x7777,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                  QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

TEST_F(Profile, DefaultsForWhatIsMissingOrOfAnotherType) {
    EXPECT_EQ(GetProfileString(kSettings, "Username", "none"), "none") << "no file yet";
    EXPECT_EQ(GetProfileInt(kSettings, "X", INT_MIN), INT_MIN);
    WriteProfileString(kSettings, "Username", "");
    // Monitor is stored as a dword, so reading it as text below gives the default.
    WriteProfileInt(kSettings, "Monitor", 2);
    EXPECT_EQ(GetProfileString(kSettings, "Username", "none"), "") << "an empty text is stored, not deleted";
    EXPECT_EQ(GetProfileString(kSettings, "Monitor", "none"), "none") << "a number read as text";
    EXPECT_EQ(GetProfileInt(kSettings, "Username", 7), 7) << "a text read as a number";
    EXPECT_EQ(GetProfileString("Other", "Username", "none"), "none") << "another section";
}

TEST_F(Profile, ValuesSurviveTheRoundTrip) {
    const QString texts[] = {
        "",
        "plain",
        R"(quote " and backslash \ and \" and \\)",
        "line\nfeed\r\nand\ttab",
        QString::fromUtf8("\u00fc\u00f1\u00ee\u00e7\u00f8d\u00e9 \u4e2d\u6587 \U0001F511"),
        "https://orch.example.com:8443/api/mobile/v2/auth?x=1&y=\"2\"",
        "  leading and trailing blanks  ",
        "[not a section]",
        QString::fromUtf8("\uFEFF\uFEFFbegins with byte-order marks"),
    };
    for (const QString& text : texts) {
        ASSERT_TRUE(WriteProfileString(kSettings, "Password", text));
        EXPECT_EQ(GetProfileString(kSettings, "Password", "<default>"), text);
    }
    // INT_MIN and INT_MAX come back whole through the eight-digit dword form.
    for (const std::int32_t n : {0, 1, -1, INT_MIN, INT_MAX, 0x12345678}) {
        ASSERT_TRUE(WriteProfileInt(kSettings, "X", n));
        EXPECT_EQ(GetProfileInt(kSettings, "X", 99), n);
    }
    // Each value stays on one line whatever it holds, so no value can plant another.
    WriteProfileString(kSettings, "Password", "x\"\n\"AuthUrl\"=\"http://evil\"");
    // The quote and line feed stay inside Password's own value, so no AuthUrl appears.
    EXPECT_EQ(GetProfileString(kSettings, "AuthUrl", "<default>"), "<default>");
    // Five line feeds: REGEDIT4, the blank line, the section header, Password and X.
    EXPECT_EQ(FileBytes().count('\n'), 5);
}

TEST_F(Profile, WritesReplaceTheValueInPlace) {
    WriteProfileString(kSettings, "Username", "a");
    WriteProfileString(kSettings, "Password", "p");
    WriteProfileString(kSettings, "username", "b"); // value names ignore case, as in the registry
    EXPECT_EQ(GetProfileString(kSettings, "USERNAME", ""), "b");
    // The rewrite keeps the value's place ahead of Password and takes the new spelling of its
    // name.
    EXPECT_EQ(FileBytes(), "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Orvix Networks\\quorvane\\Settings]\n"
                           "\"username\"=\"b\"\n\"Password\"=\"p\"\n");
}

TEST_F(Profile, ApplicationNameComesFromTheProgramFile) {
    SetProfileApplicationName(QString());
    // With no name set, the name is taken from the test program's file.
    EXPECT_EQ(ProfileApplicationName(), "platform_tests");
    EXPECT_EQ(ProfileFilePath(), testenv::Home() + "/config/Orvix Networks/platform_tests.reg");
    // A copy under another name sees none of the usual name's settings.
    WriteProfileString(kSettings, "Username", "other");
    SetProfileApplicationName("quorvane");
    EXPECT_EQ(GetProfileString(kSettings, "Username", "none"), "none");
}

TEST_F(Profile, UnwritableFolderGivesDefaultsAndFailedWrites) {
    // The configuration folder is a file: nothing can be created below it.
    QFile blocker(testenv::Home() + "/config-blocker");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    // XDG_CONFIG_HOME is pointed at a plain file, so the write fails and the read returns the
    // default.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(blocker.fileName()));
    EXPECT_FALSE(WriteProfileString(kSettings, "Username", "x"));
    EXPECT_EQ(GetProfileString(kSettings, "Username", "none"), "none");
    qputenv("XDG_CONFIG_HOME", old);
}

// Each thread writes 100 names of its own. All 200 must read back afterwards, so neither thread's
// rewrite of the file may drop the other's values.
TEST_F(Profile, ThreadsWritingAtOnceLoseNothing) {
    constexpr int kWrites = 100;
    auto writer = [](const QString& prefix) {
        for (int i = 0; i < kWrites; ++i)
            WriteProfileInt(kSettings, prefix + QString::number(i), i);
    };
    std::thread a(writer, QStringLiteral("A")), b(writer, QStringLiteral("B"));
    a.join();
    b.join();
    for (int i = 0; i < kWrites; ++i) {
        EXPECT_EQ(GetProfileInt(kSettings, "A" + QString::number(i), -1), i);
        EXPECT_EQ(GetProfileInt(kSettings, "B" + QString::number(i), -1), i);
    }
}

} // namespace
