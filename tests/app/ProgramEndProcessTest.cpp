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
    // Freed memory is overwritten at once, so a text the worker reads from a destroyed object
    // is garbage rather than what it held (reads inside the toolkit's own code escape the
    // sanitizer's checks).
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       (asan.isEmpty() ? QString() : asan + u':') +
                           QStringLiteral("max_free_fill_size=1048576:free_fill_byte=85"));
    helper.setProcessEnvironment(environment);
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
