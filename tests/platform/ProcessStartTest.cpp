// Detached starts and runs to the end: a real program really runs, a missing one fails, a run
// reports its exit code, its last error line and a time-out, and the capture records starts
// with the answers a test chose.
#include "WindowTestSupport.h"

#include "platform/desktop/ProcessStart.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

TEST(ProcessStart, RunsAProgramDetachedAndFailsForOneThatIsMissing) {
    const QString marker = testenv::MakeDir("start") + "/ran";
    EXPECT_TRUE(StartProcess("/bin/sh", {"-c", "echo \"$0\" > " + marker, "-logout"}));
    ASSERT_TRUE(RunUntil([&] { return QFileInfo(marker).size() > 0; }));
    QFile file(marker);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().trimmed(), "-logout");

    EXPECT_FALSE(StartProcess(testenv::Home() + "/no-such-program", {}));
}

TEST(ProcessStart, RunReportsHowTheProgramEnded) {
    ProcessRun run = RunProcess("/bin/sh", {"-c", "echo first >&2; echo 'last line' >&2; exit 9"}, 10000);
    EXPECT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 9);
    EXPECT_EQ(run.lastError, "last line");

    // The bound is the test's own choice here: a program that does not end in it is stopped.
    run = RunProcess("/bin/sleep", {"30"}, 100);
    EXPECT_TRUE(run.started);
    EXPECT_TRUE(run.timedOut);
    EXPECT_EQ(run.exitCode, -1);

    run = RunProcess(testenv::Home() + "/no-such-program", {}, 10000);
    EXPECT_FALSE(run.started);
}

TEST(ProcessStart, CaptureRecordsStartsAndGivesTheChosenAnswers) {
    ProcessStartCapture capture;
    capture.Answer(false);
    ProcessRun dismissed;
    dismissed.started = true;
    dismissed.exitCode = 126;
    capture.AnswerRun(dismissed);
    EXPECT_FALSE(StartProcess("/usr/bin/quorvane", {"-logout"}));
    EXPECT_EQ(RunProcess("/usr/bin/pkexec", {"/bin/true"}, 1000).exitCode, 126);
    EXPECT_EQ(RunProcess("/usr/bin/pkexec", {"/bin/true"}, 1000).exitCode, 0) << "no answer queued: success";
    const auto starts = capture.Starts();
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_EQ(starts[0].program, "/usr/bin/quorvane");
    EXPECT_EQ(starts[0].arguments, QStringList({"-logout"}));
    EXPECT_FALSE(starts[0].waited);
    EXPECT_EQ(starts[1].commandLine, QStringList({"/usr/bin/pkexec", "/bin/true"}));
    EXPECT_TRUE(starts[1].waited);
}

} // namespace
