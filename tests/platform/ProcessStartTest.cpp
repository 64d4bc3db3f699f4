// Detached starts: a real program really runs, a missing one or a missing pkexec fails, and the
// capture records starts with the answers a test chose.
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

TEST(ProcessStart, ElevatedStartNeedsPkexec) {
    EXPECT_EQ(StartCommandLine("/usr/bin/apt-get", {"install", "-y", "/x.deb"}, StartMode::Elevated),
              QStringList({"pkexec", "/usr/bin/apt-get", "install", "-y", "/x.deb"}));
    // Without pkexec on the search path the start is refused rather than made without rights.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", testenv::MakeDir("empty-path").toLocal8Bit());
    EXPECT_FALSE(StartProcess("/bin/true", {}, StartMode::Elevated));
    qputenv("PATH", path);
}

TEST(ProcessStart, CaptureRecordsStartsAndGivesTheChosenAnswers) {
    ProcessStartCapture capture;
    capture.Answer(false);
    EXPECT_FALSE(StartProcess("/usr/bin/apt-get", {"install", "/a.deb"}, StartMode::Elevated));
    EXPECT_TRUE(StartProcess("/usr/bin/quorvane", {"-logout"}));
    const auto starts = capture.Starts();
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0].mode, StartMode::Elevated);
    EXPECT_EQ(starts[0].commandLine, QStringList({"pkexec", "/usr/bin/apt-get", "install", "/a.deb"}));
    EXPECT_EQ(starts[1].program, "/usr/bin/quorvane");
    EXPECT_EQ(starts[1].arguments, QStringList({"-logout"}));
    EXPECT_EQ(starts[1].mode, StartMode::Normal);
}

} // namespace
