// Several programs sharing one store: no lost writes, and no broken file after a kill.
#include "platform/files/Profile.h"

#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

#include <random>

namespace {

const QString kSettings = QStringLiteral("Settings");
const QString kApplication = QStringLiteral("shared");

class SettingsStoreProcesses : public ::testing::Test {
protected:
    void SetUp() override {
        SetRegistryKey("Orvix Networks");
        SetProfileApplicationName(kApplication);
    }
    void TearDown() override {
        SetRegistryKey(QString());
        SetProfileApplicationName(QString());
    }
    static void Start(QProcess& process, const QStringList& arguments) {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(SETTINGS_WRITER), QStringList{kApplication} + arguments);
        ASSERT_TRUE(process.waitForStarted());
    }
};

TEST_F(SettingsStoreProcesses, TwoProcessesWritingAtOnceLoseNothing) {
    constexpr int kWrites = 200;
    QProcess a, b;
    Start(a, {"numbers", "A", QString::number(kWrites)});
    Start(b, {"numbers", "B", QString::number(kWrites)});
    ASSERT_TRUE(a.waitForFinished(90000));
    ASSERT_TRUE(b.waitForFinished(90000));
    ASSERT_EQ(a.exitCode(), 0);
    ASSERT_EQ(b.exitCode(), 0);
    int lost = 0;
    for (int i = 0; i < kWrites; ++i) {
        lost += GetProfileInt(kSettings, "A" + QString::number(i), -1) != i;
        lost += GetProfileInt(kSettings, "B" + QString::number(i), -1) != i;
    }
    EXPECT_EQ(lost, 0);
}

TEST_F(SettingsStoreProcesses, KilledWriterLeavesTheOldOrTheNewFile) {
    // A hand-written line and a value of someone else must survive every kill.
    const QString path = ProfileFilePath();
    QDir().mkpath(QFileInfo(path).path());
    QFile seed(path);
    ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
    seed.write("REGEDIT4\n; kept by hand\n");
    seed.close();
    WriteProfileString(kSettings, "Keep", "kept");

    const QRegularExpression whole(QStringLiteral("^(\\d+):x{60000}:(\\d+)$"));
    std::mt19937 random(12345);
    int seenTemporary = 0;
    for (int round = 0; round < 15; ++round) {
        QProcess writer;
        Start(writer, {"churn", "Big", "60000"});
        // Let it complete a write, then kill it at an arbitrary moment.
        const QString start = GetProfileString(kSettings, "Big", "");
        ASSERT_TRUE(SpinUntil([&] { return GetProfileString(kSettings, "Big", "") != start; }))
            << "round " << round << ": the writer made no write";
        QThread::usleep(std::uniform_int_distribution<int>(0, 20000)(random));
        writer.kill();
        ASSERT_TRUE(writer.waitForFinished());
        seenTemporary += QFile::exists(path + ".tmp");

        const QString big = GetProfileString(kSettings, "Big", "<broken>");
        const QRegularExpressionMatch m = whole.match(big);
        ASSERT_TRUE(m.hasMatch()) << "round " << round << ": torn value of " << big.size() << " characters";
        EXPECT_EQ(m.captured(1), m.captured(2));
        EXPECT_EQ(GetProfileString(kSettings, "Keep", ""), "kept");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll().startsWith("REGEDIT4\n; kept by hand\n"));
    }
    // The lock dies with its holder: the next writer is not blocked.
    EXPECT_TRUE(WriteProfileString(kSettings, "After", "ok"));
    RecordProperty("killed_with_temporary_file", seenTemporary);

    // A copy a killed writer left holds whatever was stored (passwords, the token): the next
    // write removes it, even one that stores the value already there.
    QFile left(path + ".tmp");
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    left.write("REGEDIT4\n\"Password\"=\"left-behind\"\n");
    left.close();
    EXPECT_TRUE(WriteProfileString(kSettings, "After", "ok"));
    EXPECT_FALSE(QFile::exists(path + ".tmp"));
    EXPECT_EQ(GetProfileString(kSettings, "After", ""), "ok");
}

} // namespace
