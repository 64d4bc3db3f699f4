// Profile reads and writes against a settings file of the usual size; a write includes its
// lock, the copy's fsync and the rename's. The store lives beside the benchmark's working
// directory, on a real disk.
#include "platform/Profile.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

const QString kSettings = QStringLiteral("Settings");

void PrepareStore() {
    static QTemporaryDir folder(QDir::currentPath() + "/bench-settings-XXXXXX");
    setenv("XDG_CONFIG_HOME", qPrintable(folder.path()), 1);
    SetRegistryKey(QStringLiteral("Orvix Networks"));
    SetProfileApplicationName(QStringLiteral("quorvane"));
    WriteProfileString(kSettings, "CustomerId", "12345");
    WriteProfileString(kSettings, "Username", "alice@example.com");
    WriteProfileString(kSettings, "Password", "correct horse battery staple");
    WriteProfileString(kSettings, "AuthUrl", "https://orch.example.com:8443/api/mobile/v2/auth");
    WriteProfileString(kSettings, "AuthToken", QString(64, u'a'));
    WriteProfileString(kSettings, "Serial", "00112233445566778899AABBCCDDEEFF");
    WriteProfileInt(kSettings, "Monitor", 1);
    WriteProfileInt(kSettings, "X", 200);
    WriteProfileInt(kSettings, "Y", 100);
    WriteProfileInt(kSettings, "AgreePrivacyPolicy", 1);
}

void BM_GetProfileString(benchmark::State& state) {
    PrepareStore();
    for (auto _ : state)
        benchmark::DoNotOptimize(GetProfileString(kSettings, "AuthToken", QString()));
}

void BM_GetProfileInt(benchmark::State& state) {
    PrepareStore();
    for (auto _ : state)
        benchmark::DoNotOptimize(GetProfileInt(kSettings, "Y", 0));
}

void BM_WriteProfileInt(benchmark::State& state) {
    PrepareStore();
    std::int32_t value = 0;
    for (auto _ : state)
        WriteProfileInt(kSettings, "X", ++value); // a new value each time, so every write reaches the disk
}

} // namespace

BENCHMARK(BM_GetProfileString)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetProfileInt)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteProfileInt)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
