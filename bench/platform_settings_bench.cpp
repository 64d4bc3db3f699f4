// Profile reads and writes against a settings file of the usual size; a write includes its
// lock, the copy's fsync and the rename's. The store lives beside the benchmark's working
// directory, on a real disk.
#include "platform/files/Profile.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace {

const QString kSettings = QStringLiteral("Settings");

// The figures are medians of single operations: the benchmark's own statistics are means, which
// one slow journal commit of a shared disk can move far from the typical write.
template <typename Operation> void TimeEach(benchmark::State& state, Operation operation) {
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        operation();
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::nth_element(micros.begin(), micros.begin() + micros.size() / 2, micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
}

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
    TimeEach(state, [] { benchmark::DoNotOptimize(GetProfileString(kSettings, "AuthToken", QString())); });
}

void BM_GetProfileInt(benchmark::State& state) {
    PrepareStore();
    TimeEach(state, [] { benchmark::DoNotOptimize(GetProfileInt(kSettings, "Y", 0)); });
}

void BM_WriteProfileInt(benchmark::State& state) {
    PrepareStore();
    std::int32_t value = 0;
    // A new value each time, so every write reaches the disk.
    TimeEach(state, [&] { WriteProfileInt(kSettings, "X", ++value); });
}

} // namespace

BENCHMARK(BM_GetProfileString)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetProfileInt)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteProfileInt)->Unit(benchmark::kMillisecond);
