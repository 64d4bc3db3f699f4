// The client and the route helper mark themselves not dumpable at start. Seen from outside the
// way the kernel shows it: the /proc files of a process that is not dumpable belong to root, even
// when the process runs as another user. So each program runs as "nobody" under this test's
// ptrace (which holds it at its exit, so a program that ends at once is still looked at) and the
// owner of its /proc/<pid>/status is watched until it turns to root.
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <grp.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uid_t kNobody = 65534;

// Runs the program as nobody with the environment given and reports whether its /proc files
// turned to root before it ended or `limitMs` passed. The program is killed afterwards.
bool BecomesNotDumpable(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                        int limitMs) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> args, envp;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const std::string& e : env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
            _exit(126);
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status))
        return false; // no stop at the exec: the program never ran
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
    ptrace(PTRACE_CONT, pid, nullptr, nullptr);

    const std::string statusFile = "/proc/" + std::to_string(pid) + "/status";
    auto ownedByRoot = [&] {
        struct stat st {};
        return stat(statusFile.c_str(), &st) == 0 && st.st_uid == 0;
    };
    bool seen = false;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!seen && !ended && std::chrono::steady_clock::now() < deadline) {
        const pid_t got = waitpid(pid, &status, WNOHANG);
        if (got == pid && WIFSTOPPED(status)) {
            if ((status >> 8) == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
                seen = ownedByRoot(); // held at its end, its memory still there
                ended = true;
            } else {
                const int signal = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);
                ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
            }
            continue;
        }
        if (got == pid)
            return false; // ended without the exit stop
        seen = ownedByRoot();
        if (!seen)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A program held at its exit goes on to end; one still running is killed (it stops once
    // more at its exit on the way).
    if (ended)
        ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    else
        kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) == pid && !WIFEXITED(status) && !WIFSIGNALED(status))
        ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    return seen;
}

class NoCoreDump : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "running a program as another user needs root";
        ASSERT_TRUE(m_home.isValid());
        // The programs run as nobody: their home and runtime folder must be theirs.
        for (const char* sub : {"", "/config", "/state", "/runtime"}) {
            const std::string path = m_home.path().toStdString() + sub;
            ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path)));
            ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
            chmod(path.c_str(), 0700);
        }
        chmod(m_home.path().toLocal8Bit().constData(), 0755);
    }

    std::vector<std::string> Environment() const {
        const std::string home = m_home.path().toStdString();
        // No session bus: the client must not wait for a keyring in this test.
        return {"HOME=" + home,
                "XDG_CONFIG_HOME=" + home + "/config",
                "XDG_STATE_HOME=" + home + "/state",
                "XDG_RUNTIME_DIR=" + home + "/runtime",
                "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent",
                "QT_QPA_PLATFORM=offscreen",
                "QUORVANE_DIALUP=simulated",
                "ASAN_OPTIONS=detect_leaks=0",
                "PATH=/usr/bin:/bin"};
    }

    QTemporaryDir m_home;
};

TEST_F(NoCoreDump, ClientAndRouteHelperAreNotDumpable) {
    // The client stays in its login window; the helper, given a socket path it refuses, ends at
    // once: both must have dropped the flag by then.
    EXPECT_TRUE(BecomesNotDumpable({QUORVANE_CLIENT_PROGRAM}, Environment(), 30000)) << "the client";
    EXPECT_TRUE(BecomesNotDumpable({QUORVANE_ROUTED_PROGRAM, "--socket", "relative"}, Environment(), 30000))
        << "the route helper";
    // The check itself tells a dumpable program apart: /bin/sleep never drops the flag.
    EXPECT_FALSE(BecomesNotDumpable({"/bin/sleep", "5"}, Environment(), 300));
}

} // namespace
