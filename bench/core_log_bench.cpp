// One log record, with the open-append-close of the file that every record makes. The data
// folder is a fresh folder beside the benchmark's working directory (a real disk, not memory).
#include "core/Log.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

void BM_WriteLog(benchmark::State& state) {
    static QTemporaryDir folder(QDir::currentPath() + "/bench-log-XXXXXX");
    setenv("XDG_STATE_HOME", qPrintable(folder.path()), 1);
    InitLog();
    const QString message =
        QStringLiteral("Status: connected, send 12.5 KB/s, receive 230.1 KB/s, interface ppp0");
    for (auto _ : state)
        WriteLog(message);
}

} // namespace

BENCHMARK(BM_WriteLog)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
