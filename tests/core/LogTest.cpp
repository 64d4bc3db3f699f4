/*
 * Tests the logging module through its globals and free functions. Records written before InitLog
 * are dropped. InitLog picks a private data folder and can be called again. Each record is a local
 * timestamp, a space and the message with secrets masked. The optional list hook receives exactly
 * the text written to the file, and two threads writing at once never split a record. Because
 * g_strLogFile is shared by every test in the process, each test notes the file's size first and
 * checks only the bytes written after it.
 */
#include "core/Log.h"

#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// An absent or unreadable log gives an empty array, so a log that does not exist yet reads as zero
// bytes in the size comparisons.
QByteArray ReadLog() {
    QFile file(g_strLogFile);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every test runs in a process of its own under ctest; the ones that must see the log before
// InitLog has run skip themselves when the whole program is run at once.
#define REQUIRE_FRESH_LOG()                                                                                  \
    if (!g_strLogFile.isEmpty())                                                                             \
    GTEST_SKIP() << "needs a process in which InitLog has not run"

TEST(Log, RecordsBeforeInitAreDroppedAndInitMakesAPrivateFolder) {
    REQUIRE_FRESH_LOG();
    WriteLog("too early");
    WriteLogAndShow("too early as well");
    InitLog();
    EXPECT_EQ(g_strDataDir, testenv::Home() + "/state/quorvane");
    EXPECT_EQ(g_strLogFile, g_strDataDir + "/log");
    // InitLog only settles the paths and creates the folder; the file itself appears with the
    // first record.
    EXPECT_FALSE(QFile::exists(g_strLogFile));
    // Masking with 0x7777 keeps Qt's owner, user, group and other bits, so expecting only owner
    // and user bits means group and others get no access at all.
    EXPECT_EQ(QFileInfo(g_strDataDir).permissions() & 0x7777,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                  QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
    WriteLog("first");
    EXPECT_EQ(QFileInfo(g_strLogFile).permissions() & 0x7777,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                  QFileDevice::WriteUser);
    InitLog(); // a second call changes nothing
    WriteLog("second");
    const QList<QByteArray> lines = ReadLog().split('\n');
    // Two records plus the empty piece after the final newline, which proves neither early record
    // reached the file.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith(" first"));
    EXPECT_TRUE(lines[1].endsWith(" second"));
}

TEST(Log, RecordFormatAndContent) {
    InitLog();
    const qint64 before = ReadLog().size();
    WriteLog("");
    EXPECT_EQ(ReadLog().size(), before) << "an empty message writes nothing";
    WriteLog(QString::fromUtf8("Connect to gateway 10.0.0.1 \u00e9\u4e2d"));
    WriteLog("two\nlines");
    WriteLog(R"(POST {"username":"bob","password":"hunter2"})");
    const QByteArray written = ReadLog().mid(before);
    // Each record must be a date and time, one space, the message and a bare newline; the embedded
    // newline is written as is, and non-ASCII text comes out as UTF-8.
    const QRegularExpression record(QStringLiteral(
        "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d Connect to gateway 10\\.0\\.0\\.1 \u00e9\u4e2d\n"
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d two\nlines\n"
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d POST "
        "\\{\"username\":\"bob\",\"password\":\"\\*{6}\"\\}\n$"));
    EXPECT_TRUE(record.match(QString::fromUtf8(written)).hasMatch()) << written.toStdString();
    EXPECT_FALSE(written.contains('\r'));
    EXPECT_FALSE(written.contains("hunter2"));
}

TEST(Log, ShowHandsTheFileRecordToTheList) {
    InitLog();
    QStringList shown;
    // The hook captures shown by reference, so it is cleared before shown leaves scope.
    SetLogListHook([&](const QString& r) { shown << r; });
    const qint64 before = ReadLog().size();
    WriteLog("file only");
    WriteLogAndShow("file and list");
    SetLogListHook(nullptr);
    WriteLogAndShow("no list any more");
    const QList<QByteArray> lines = ReadLog().mid(before).split('\n');
    // Three records plus the trailing empty piece; only lines[1] went through WriteLogAndShow
    // while the hook was set.
    ASSERT_EQ(lines.size(), 4);
    ASSERT_EQ(shown.size(), 1);
    // The hook gets the record with its trailing newline, identical to the file's bytes.
    EXPECT_EQ(shown[0], QString::fromUtf8(lines[1]) + "\n");
}

TEST(Log, ConcurrentWritersGiveWholeRecordsInOrder) {
    InitLog();
    QStringList shown;
    SetLogListHook([&](const QString& r) { shown << r; }); // called under the log lock
    const qint64 before = ReadLog().size();
    constexpr int kPerThread = 300;
    // The 200-character padding makes each record long enough that interleaved writes would show
    // up as broken lines.
    const QString padding(200, u'x');
    auto writer = [&](char tag) {
        for (int i = 0; i < kPerThread; ++i)
            WriteLogAndShow(QStringLiteral("%1 %2 %3").arg(QChar(tag)).arg(i).arg(padding));
    };
    std::thread a(writer, 'A'), b(writer, 'B');
    a.join();
    b.join();
    SetLogListHook(nullptr);

    QList<QByteArray> lines = ReadLog().mid(before).split('\n');
    ASSERT_EQ(lines.takeLast(), QByteArray());
    ASSERT_EQ(lines.size(), 2 * kPerThread);
    // The two leading fields are the date and the time; the rest must be one writer's whole
    // record.
    const QRegularExpression whole(QStringLiteral("^\\S+ \\S+ ([AB]) (\\d+) x{200}$"));
    int next[2] = {0, 0};
    for (int i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch m = whole.match(QString::fromUtf8(lines[i]));
        ASSERT_TRUE(m.hasMatch()) << "broken record: " << lines[i].toStdString();
        const int t = m.captured(1) == "A" ? 0 : 1;
        // next holds each thread's expected counter, so every thread's records must appear in the
        // order it issued them.
        EXPECT_EQ(m.captured(2).toInt(), next[t]++);
        // Comparing shown[i] with file line i only holds because the hook runs under the same lock
        // as the file write.
        EXPECT_EQ(shown[i], QString::fromUtf8(lines[i]) + "\n") << "the list sees the file's order";
    }
}

TEST(Log, UnusableDataFolderLosesRecordsSilently) {
    REQUIRE_FRESH_LOG();
    // The state folder is a file, so the data folder cannot be created below it.
    const QString blocker = testenv::Home() + "/blocker";
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // XDG_STATE_HOME now names a regular file, so no folder can be made below it.
    setenv("XDG_STATE_HOME", qPrintable(blocker), 1);
    InitLog();
    QStringList shown;
    SetLogListHook([&](const QString& r) { shown << r; });
    // The process id makes the message unique, so a shared /tmp log left by another run cannot
    // match it.
    const QString message = QStringLiteral("lost for the file %1").arg(getpid());
    WriteLogAndShow(message);
    SetLogListHook(nullptr);
    EXPECT_EQ(shown.size(), 1) << "the list still receives the record";
    // The log stays where the user's setting puts it, and nothing is written anywhere else
    // instead: not into the blocking file, not where the folder would be without the setting,
    // not where it would be without a home.
    EXPECT_EQ(g_strLogFile, blocker + "/quorvane/log");
    EXPECT_EQ(QFileInfo(blocker).size(), 0);
    EXPECT_FALSE(QFile::exists(testenv::Home() + "/.local/state/quorvane"));
    QFile noHome(QStringLiteral("/tmp/quorvane/log"));
    // That file may exist from other runs; only the absence of this message counts.
    if (noHome.open(QIODevice::ReadOnly)) {
        EXPECT_FALSE(noHome.readAll().contains(message.toUtf8()));
    }
}

TEST(FormatLogTime, LocalTimeText) {
    // qgetenv gives a null array when TZ is unset, which lets the restore tell unset from empty.
    const QByteArray oldTz = qgetenv("TZ");
    setenv("TZ", "UTC", 1);
    // tzset makes the C library reread TZ before the next local-time conversion.
    tzset();
    EXPECT_EQ(FormatLogTime(1614834367), "2021-03-04 05:06:07");
    EXPECT_EQ(FormatLogTime(0), "1970-01-01 00:00:00");
    // The POSIX rule JST-9 puts local time nine hours ahead of UTC, so the same instant reads nine
    // hours later.
    setenv("TZ", "JST-9", 1); // a POSIX rule, no time zone database needed
    tzset();
    EXPECT_EQ(FormatLogTime(1614834367), "2021-03-04 14:06:07");
    // INT64_MAX seconds lies past what the broken-down calendar time can hold.
    EXPECT_EQ(FormatLogTime(INT64_MAX), "") << "a time the calendar cannot hold gives the empty text";
    if (oldTz.isNull())
        unsetenv("TZ");
    else
        setenv("TZ", oldTz.constData(), 1);
    tzset();
}

} // namespace
