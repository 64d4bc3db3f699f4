// Process start to the login window painted, and the client's resident memory with the login
// window open: each iteration starts the client's start-up (SigninFirstPaint.cpp) on a fresh
// profile, offscreen, and reports both as counters (their medians over the repetitions are the
// figures). The comparison runs the client and a minimal Qt window painting one widget
// (MinimalFirstPaint.cpp) alternately in one run, so both meet the same machine load, and reports
// the ratio of their medians.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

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

// One start of a child program that prints "painted MAIN INIT INITEND PAINT CPU" (milliseconds
// from the parent's start, then the processor time it used) at its first paint and ends on a line
// from its standard input.
struct Start {
    double elapsedMs; // as the parent saw it
    double toMain, toInit, initEnd, toPaint;
    double cpuMs;       // processor time from exec to the paint, loading included
    double residentMiB; // with the window open
};

std::optional<Start> StartOnce(const QString& program) {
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
    env.insert("QT_QPA_PLATFORM", "offscreen");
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
    while (!child.canReadLine() && child.waitForReadyRead(10000)) {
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

void BM_LoginWindowFirstPaint(benchmark::State& state) {
    std::vector<double> ms, mib, toMain, toInit, init, initToPaint, cpu;
    for (auto _ : state) {
        const auto s = StartOnce(QStringLiteral(QUORVANE_SIGNIN_FIRST_PAINT_PROGRAM));
        if (!s) {
            state.SkipWithError("the client did not paint its login window");
            return;
        }
        toMain.push_back(s->toMain);
        toInit.push_back(s->toInit);
        init.push_back(s->initEnd - s->toInit);
        initToPaint.push_back(s->toPaint - s->initEnd);
        mib.push_back(s->residentMiB);
        ms.push_back(s->elapsedMs);
        cpu.push_back(s->cpuMs);
    }
    state.counters["first_paint_ms"] = Median(ms);
    state.counters["rss_MiB"] = Median(mib);
    state.counters["cpu_ms"] = Median(cpu);
    // Where the time goes: exec and loading up to main; main to the window's initialisation
    // (Qt application, resources, the window's creation); the initialisation itself; and from
    // there to the first paint.
    state.counters["to_main_ms"] = Median(toMain);
    state.counters["main_to_init_ms"] = Median(toInit) - Median(toMain);
    state.counters["init_ms"] = Median(init);
    state.counters["init_to_paint_ms"] = Median(initToPaint);
}
BENCHMARK(BM_LoginWindowFirstPaint)->Iterations(15)->Unit(benchmark::kMillisecond)->UseRealTime();

// The client against the minimal Qt window, started alternately (which one goes first alternates
// too); the figure is client_ms / minimal_ms, of the medians. The same ratio of processor time
// (cpu_ratio) holds when the machine is busy and wall-clock times stretch.
void BM_FirstPaintAgainstMinimalQtWindow(benchmark::State& state) {
    std::vector<double> client, minimal, clientMain, minimalMain, clientMiB, minimalMiB, clientCpu,
        minimalCpu;
    bool clientFirst = true;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool isClient = (turn == 0) == clientFirst;
            const auto s = StartOnce(isClient ? QStringLiteral(QUORVANE_SIGNIN_FIRST_PAINT_PROGRAM)
                                              : QStringLiteral(QUORVANE_MINIMAL_FIRST_PAINT_PROGRAM));
            if (!s) {
                state.SkipWithError("a child did not paint");
                return;
            }
            (isClient ? client : minimal).push_back(s->elapsedMs);
            (isClient ? clientMain : minimalMain).push_back(s->toMain);
            (isClient ? clientMiB : minimalMiB).push_back(s->residentMiB);
            (isClient ? clientCpu : minimalCpu).push_back(s->cpuMs);
        }
        clientFirst = !clientFirst;
    }
    state.counters["client_ms"] = Median(client);
    state.counters["minimal_ms"] = Median(minimal);
    state.counters["ratio"] = Median(minimal) > 0 ? Median(client) / Median(minimal) : 0;
    state.counters["client_to_main_ms"] = Median(clientMain);
    state.counters["minimal_to_main_ms"] = Median(minimalMain);
    state.counters["client_cpu_ms"] = Median(clientCpu);
    state.counters["minimal_cpu_ms"] = Median(minimalCpu);
    state.counters["cpu_ratio"] = Median(minimalCpu) > 0 ? Median(clientCpu) / Median(minimalCpu) : 0;
    state.counters["client_rss_MiB"] = Median(clientMiB);
    state.counters["minimal_rss_MiB"] = Median(minimalMiB);
}
BENCHMARK(BM_FirstPaintAgainstMinimalQtWindow)->Iterations(15)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
