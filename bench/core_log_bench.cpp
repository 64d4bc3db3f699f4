// One log record, with the open-append-close of the file that every record makes. The data
// folder is a fresh folder beside the benchmark's working directory (a real disk, not memory).
#include "core/Log.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace {

void BM_WriteLog(benchmark::State& state) {
    static QTemporaryDir folder(QDir::currentPath() + "/bench-log-XXXXXX");
    setenv("XDG_STATE_HOME", qPrintable(folder.path()), 1);
    InitLog();
    const QString message =
        QStringLiteral("Status: connected, send 12.5 KB/s, receive 230.1 KB/s, interface ppp0");
    // The figure is the median of single records; the benchmark's own statistics are means.
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        WriteLog(message);
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::nth_element(micros.begin(), micros.begin() + micros.size() / 2, micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
}

} // namespace

BENCHMARK(BM_WriteLog)->Unit(benchmark::kMicrosecond);
