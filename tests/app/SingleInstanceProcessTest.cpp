// Two and more real processes: the single-instance rule and the "-logout" switch.
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>

namespace {

// One started copy of the program stand-in; its stdout lines are collected as they come.
class Copy {
public:
    explicit Copy(const QStringList& arguments = {}) {
        m_process.setProgram(QStringLiteral(QUORVANE_INSTANCE_HELPER));
        m_process.setArguments(arguments);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
    }
    ~Copy() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(-1);
        }
    }

    // Waits until the copy has printed the line (bounded only to keep a broken test from hanging).
    bool Says(const QByteArray& line) {
        for (int rounds = 0; rounds < 600; ++rounds) {
            m_output += m_process.readAllStandardOutput();
            if (m_output.split('\n').contains(line))
                return true;
            if (m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForReadyRead(100);
        }
        return false;
    }
    void Tell(const char* command) {
        m_process.write(command);
        m_process.write("\n");
        m_process.waitForBytesWritten(-1);
    }
    // Waits for the end; true when the copy ended by itself with exit code 0.
    bool EndsCleanly() {
        if (!m_process.waitForFinished(60000))
            return false;
        m_output += m_process.readAllStandardOutput();
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }
    QByteArray Output() const { return m_output; }

private:
    QProcess m_process;
    QByteArray m_output;
};

TEST(SingleInstanceProcesses, SecondStartShowsTheFirstCopysWindowAndEnds) {
    Copy first;
    ASSERT_TRUE(first.Says("login-shown"));

    Copy second;
    EXPECT_TRUE(second.EndsCleanly());
    EXPECT_FALSE(second.Output().contains("shown")) << second.Output().constData();
    EXPECT_TRUE(first.Says("login-activated visible=1"));

    // Also the main window, hidden in the notification area, comes back.
    first.Tell("ok");
    ASSERT_TRUE(first.Says("main-shown"));
    Copy third;
    EXPECT_TRUE(third.EndsCleanly());
    EXPECT_TRUE(first.Says("main-activated visible=1"));

    first.Tell("cancel");
    EXPECT_TRUE(first.EndsCleanly());
}

TEST(SingleInstanceProcesses, OnlyTheExactLogoutSwitchStartsASecondCopy) {
    Copy first;
    ASSERT_TRUE(first.Says("login-shown"));

    for (const char* arg : {"/logout", "logout", "-logoutx", "--logout"}) {
        SCOPED_TRACE(arg);
        Copy other({QString::fromLatin1(arg)});
        EXPECT_TRUE(other.EndsCleanly());
        EXPECT_FALSE(other.Output().contains("login-shown"));
    }
    for (const char* arg : {"-LOGOUT", "-Logout"}) {
        SCOPED_TRACE(arg);
        Copy other({"first", QString::fromLatin1(arg), "last"});
        ASSERT_TRUE(other.Says("login-shown"));
        other.Tell("cancel");
        EXPECT_TRUE(other.EndsCleanly());
    }
    first.Tell("cancel");
    EXPECT_TRUE(first.EndsCleanly());
}

TEST(SingleInstanceProcesses, ALogoutCopyKeepsTheRuleAfterTheOldCopyHasGone) {
    auto old = std::make_unique<Copy>();
    ASSERT_TRUE(old->Says("login-shown"));
    Copy renewed({"-logout"});
    ASSERT_TRUE(renewed.Says("login-shown"));

    // While both run, a start reaches the new copy.
    {
        Copy start;
        EXPECT_TRUE(start.EndsCleanly());
        EXPECT_TRUE(renewed.Says("login-activated visible=1"));
    }
    old->Tell("cancel");
    EXPECT_TRUE(old->EndsCleanly());
    EXPECT_FALSE(old->Output().contains("activated"));
    old.reset();

    // The old copy is gone: later starts still end and show the new copy's window.
    for (int i = 0; i < 2; ++i) {
        Copy start;
        EXPECT_TRUE(start.EndsCleanly());
        EXPECT_FALSE(start.Output().contains("shown"));
    }
    renewed.Tell("cancel");
    EXPECT_TRUE(renewed.EndsCleanly());
    EXPECT_EQ(renewed.Output().count("login-activated"), 3);
}

} // namespace
