// Process start to the login window painted, and the client's resident memory with the login
// window open: each iteration starts the client's start-up (SigninFirstPaint.cpp) on a fresh
// profile and reports both as counters (their medians over the repetitions are the figures).
// The comparison runs the client and a minimal Qt window painting one widget
// (MinimalFirstPaint.cpp) alternately in one run, on a real X server (Xvfb, the xcb platform, no
// window manager) and offscreen, so all four meet the same machine load, and reports the ratio of
// their medians with each one's range.
//
// The children inherit the benchmark's environment otherwise: run it under dbus-run-session to
// measure with a session bus, as a desktop has.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

double ResidentMiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

double Min(const std::vector<double>& v) {
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

double Max(const std::vector<double>& v) {
    return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
}

// An X server of the benchmark's own: Xvfb picks a free display number and writes it to the pipe
// named by -displayfd, so no fixed number can clash with another server on the machine.
class Xvfb {
public:
    Xvfb() {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        const std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(),  "-screen", "0",    "1280x1024x24",
                              "-dpi", "96",         "-nolisten", "tcp",     nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const int spawned =
            posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (spawned != 0) {
            m_pid = -1;
            close(fds[0]);
            return;
        }
        // The number arrives once the server accepts clients.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        while (poll(&p, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (!number.empty())
            m_display = QStringLiteral(":") + QString::fromStdString(number);
    }
    ~Xvfb() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // Empty when the server did not start.
    const QString& Display() const { return m_display; }

private:
    pid_t m_pid = -1;
    QString m_display;
};

// One server for the whole run, ended at the program's end.
const QString& XDisplay() {
    static Xvfb server;
    return server.Display();
}

enum class Platform { Offscreen, Xcb };

// One start of a child program that prints "painted MAIN INIT INITEND PAINT CPU" (milliseconds
// from the parent's start, then the processor time it used) at its first paint and ends on a line
// from its standard input.
struct Start {
    double elapsedMs; // as the parent saw it
    double toMain, toInit, initEnd, toPaint;
    double cpuMs;       // processor time from exec to the paint, loading included
    double residentMiB; // with the window open
};

std::optional<Start> StartOnce(const QString& program, Platform platform) {
    QTemporaryDir home;
    for (const char* sub : {"config", "state", "runtime"})
        QDir(home.path()).mkpath(sub);
    QFile::setPermissions(home.path() + "/runtime",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.path() + "/config");
    env.insert("XDG_STATE_HOME", home.path() + "/state");
    env.insert("XDG_RUNTIME_DIR", home.path() + "/runtime");
    env.remove("WAYLAND_DISPLAY");
    if (platform == Platform::Xcb) {
        if (XDisplay().isEmpty())
            return std::nullopt;
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("DISPLAY", XDisplay());
    } else {
        env.insert("QT_QPA_PLATFORM", "offscreen");
    }
    QProcess child;
    QElapsedTimer clock;
    env.insert("QUORVANE_BENCH_T0_NS",
               QString::number(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count()));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    clock.start();
    child.start(program, {});
    while (!child.canReadLine() && child.waitForReadyRead(30000)) {
    }
    const double elapsed = clock.nsecsElapsed() / 1e6;
    const QList<QByteArray> fields = child.readLine().trimmed().split(' ');
    std::optional<Start> out;
    if (fields.size() == 6 && fields[0] == "painted")
        out = Start{elapsed,
                    fields[1].toDouble(),
                    fields[2].toDouble(),
                    fields[3].toDouble(),
                    fields[4].toDouble(),
                    fields[5].toDouble(),
                    ResidentMiB(child.processId())};
    child.write("\n");
    child.closeWriteChannel();
    if (!child.waitForFinished(10000))
        child.kill();
    return out;
}

// The figures of one program on one platform over the repetitions.
struct Series {
    std::vector<double> ms, toMain, toInit, init, initToPaint, cpu, mib;

    void Add(const Start& s) {
        ms.push_back(s.elapsedMs);
        toMain.push_back(s.toMain);
        toInit.push_back(s.toInit);
        init.push_back(s.initEnd - s.toInit);
        initToPaint.push_back(s.toPaint - s.initEnd);
        cpu.push_back(s.cpuMs);
        mib.push_back(s.residentMiB);
    }
};

void BM_LoginWindowFirstPaint(benchmark::State& state, Platform platform) {
    Series client;
    for (auto _ : state) {
        const auto s = StartOnce(QStringLiteral(QUORVANE_SIGNIN_FIRST_PAINT_PROGRAM), platform);
        if (!s) {
            state.SkipWithError(platform == Platform::Xcb && XDisplay().isEmpty()
                                    ? "Xvfb did not start"
                                    : "the client did not paint its login window");
            return;
        }
        client.Add(*s);
    }
    state.counters["first_paint_ms"] = Median(client.ms);
    state.counters["min_ms"] = Min(client.ms);
    state.counters["max_ms"] = Max(client.ms);
    state.counters["rss_MiB"] = Median(client.mib);
    state.counters["cpu_ms"] = Median(client.cpu);
    // Where the time goes: exec and loading up to main; main to the window's initialisation
    // (Qt application and its platform, resources, the window's creation); the initialisation
    // itself; and from there to the first paint.
    state.counters["to_main_ms"] = Median(client.toMain);
    state.counters["main_to_init_ms"] = Median(client.toInit) - Median(client.toMain);
    state.counters["init_ms"] = Median(client.init);
    state.counters["init_to_paint_ms"] = Median(client.initToPaint);
}
BENCHMARK_CAPTURE(BM_LoginWindowFirstPaint, offscreen, Platform::Offscreen)
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_LoginWindowFirstPaint, xcb, Platform::Xcb)
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The client against the minimal Qt window, on xcb and offscreen: each iteration starts all four
// in turn, the order rotating from one iteration to the next. Per platform the figure is
// client_ms / minimal_ms, of the medians, with each median's range. The same ratio of processor
// time (cpu_ratio) holds when the machine is busy and wall-clock times stretch.
void BM_FirstPaintAgainstMinimalQtWindow(benchmark::State& state) {
    struct Run {
        const char* name;
        Platform platform;
        bool isClient;
    };
    const Run runs[] = {{"xcb_client", Platform::Xcb, true},
                        {"xcb_minimal", Platform::Xcb, false},
                        {"offscreen_client", Platform::Offscreen, true},
                        {"offscreen_minimal", Platform::Offscreen, false}};
    constexpr int kRuns = std::size(runs);
    std::map<std::string, Series> series;
    if (XDisplay().isEmpty()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    // Not measured: the first start of each pays for the disk cache and the server's first client.
    for (const Run& run : runs)
        StartOnce(run.isClient ? QStringLiteral(QUORVANE_SIGNIN_FIRST_PAINT_PROGRAM)
                               : QStringLiteral(QUORVANE_MINIMAL_FIRST_PAINT_PROGRAM),
                  run.platform);
    int first = 0;
    for (auto _ : state) {
        for (int turn = 0; turn < kRuns; ++turn) {
            const Run& run = runs[(first + turn) % kRuns];
            const auto s = StartOnce(run.isClient ? QStringLiteral(QUORVANE_SIGNIN_FIRST_PAINT_PROGRAM)
                                                  : QStringLiteral(QUORVANE_MINIMAL_FIRST_PAINT_PROGRAM),
                                     run.platform);
            if (!s) {
                state.SkipWithError((std::string(run.name) + " did not paint").c_str());
                return;
            }
            series[run.name].Add(*s);
        }
        first = (first + 1) % kRuns;
    }
    for (const char* platform : {"xcb", "offscreen"}) {
        const std::string p = platform;
        const Series& client = series[p + "_client"];
        const Series& minimal = series[p + "_minimal"];
        const double clientMs = Median(client.ms), minimalMs = Median(minimal.ms);
        state.counters[p + "_client_ms"] = clientMs;
        state.counters[p + "_client_min_ms"] = Min(client.ms);
        state.counters[p + "_client_max_ms"] = Max(client.ms);
        state.counters[p + "_minimal_ms"] = minimalMs;
        state.counters[p + "_minimal_min_ms"] = Min(minimal.ms);
        state.counters[p + "_minimal_max_ms"] = Max(minimal.ms);
        state.counters[p + "_ratio"] = minimalMs > 0 ? clientMs / minimalMs : 0;
        const double clientCpu = Median(client.cpu), minimalCpu = Median(minimal.cpu);
        state.counters[p + "_cpu_ratio"] = minimalCpu > 0 ? clientCpu / minimalCpu : 0;
        state.counters[p + "_client_rss_MiB"] = Median(client.mib);
        state.counters[p + "_minimal_rss_MiB"] = Median(minimal.mib);
    }
}
BENCHMARK(BM_FirstPaintAgainstMinimalQtWindow)->Iterations(15)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
