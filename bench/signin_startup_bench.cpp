// Process start to the login window painted, and the client's resident memory with the login
// window open: each iteration starts the client's start-up (SigninFirstPaint.cpp) on a fresh
// profile, offscreen, and reports both as counters (their medians over the repetitions are the
// figures).
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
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

void BM_LoginWindowFirstPaint(benchmark::State& state) {
    std::vector<double> ms, mib, toMain, toInit, init, initToPaint;
    for (auto _ : state) {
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
        clock.start();
        child.start(QStringLiteral(QUORVANE_SIGNIN_FIRST_PAINT_PROGRAM), {});
        while (!child.canReadLine() && child.waitForReadyRead(10000)) {
        }
        const double elapsed = clock.nsecsElapsed() / 1e6;
        const QList<QByteArray> fields = child.readLine().trimmed().split(' ');
        if (fields.size() != 5 || fields[0] != "painted") {
            state.SkipWithError("the client did not paint its login window");
            return;
        }
        toMain.push_back(fields[1].toDouble());
        toInit.push_back(fields[2].toDouble());
        init.push_back(fields[3].toDouble() - fields[2].toDouble());
        initToPaint.push_back(fields[4].toDouble() - fields[3].toDouble());
        mib.push_back(ResidentMiB(child.processId()));
        ms.push_back(elapsed);
        child.write("\n");
        child.closeWriteChannel();
        child.waitForFinished(10000);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.counters["first_paint_ms"] = median(ms);
    state.counters["rss_MiB"] = median(mib);
    // Where the time goes: exec and loading up to main; main to the window's initialisation
    // (Qt application, resources, the window's creation); the initialisation itself; and from
    // there to the first paint.
    state.counters["to_main_ms"] = median(toMain);
    state.counters["main_to_init_ms"] = median(toInit) - median(toMain);
    state.counters["init_ms"] = median(init);
    state.counters["init_to_paint_ms"] = median(initToPaint);
}
BENCHMARK(BM_LoginWindowFirstPaint)->Iterations(15)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
