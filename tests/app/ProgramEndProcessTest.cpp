// The end of a process while a worker still runs, in a real process of its own.
#include "core/Log.h"
#include "platform/files/Profile.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

TEST(ProgramEnd, AWorkerRunningPastStaticDestructionStillLogsAndStoresSafely) {
    QProcess helper;
    helper.setProgram(QStringLiteral(QUORVANE_EXIT_HELPER));
    helper.start();
    ASSERT_TRUE(helper.waitForFinished(60000));
    const QByteArray errors = helper.readAllStandardError();
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(helper.exitCode(), 0) << errors.toStdString();
    EXPECT_FALSE(errors.contains("AddressSanitizer")) << errors.toStdString();

    // The helper runs with this test's home, so its log and settings are these.
    InitLog();
    QFile log(g_strLogFile);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray records = log.readAll();
    EXPECT_TRUE(records.contains("before the end"));
    EXPECT_TRUE(records.contains("after the end")) << "the worker ran after the static destructors";
    SetRegistryKey(QStringLiteral("Orvix Networks"));
    SetProfileApplicationName(QStringLiteral("app_exit_helper"));
    EXPECT_EQ(GetProfileString(QStringLiteral("Settings"), QStringLiteral("Late"), QString()), "1");
}

} // namespace
