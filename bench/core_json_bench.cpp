// The JSON readers on a reply of the size the service sends (about 4 KiB, compact), with the
// member looked for near the end so the whole reply is scanned.
#include "core/Json.h"

#include <benchmark/benchmark.h>

namespace {

QString Reply4KiB() {
    QString reply = QStringLiteral("{\"code\":0,\"msg\":\"success\",\"data\":{");
    for (int i = 0; reply.size() < 3900; ++i)
        reply += QStringLiteral("\"route%1\":\"10.%2.%3.0/24\",").arg(i).arg(i % 256).arg(i * 7 % 256);
    reply += QStringLiteral("\"blackList\":[\"10.0.0.0/8\", \"172.16.0.0/12\"],\"gateway\":\"203.0.113.7\","
                            "\"expire\":1007}}");
    while (reply.size() < 4096)
        reply.insert(reply.indexOf(u"success") + 7, u' ');
    return reply;
}

template <typename Read> void RunReader(benchmark::State& state, Read read) {
    const QString reply = Reply4KiB();
    for (auto _ : state)
        benchmark::DoNotOptimize(read(reply));
    // Bytes of the reply as received (compact ASCII: one byte per character).
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * reply.toUtf8().size());
}

void BM_JsonGetString(benchmark::State& state) {
    RunReader(state, [](const QString& r) { return JsonGetString(r, QStringLiteral("gateway"), QString()); });
}
void BM_JsonGetInt(benchmark::State& state) {
    RunReader(state, [](const QString& r) { return JsonGetInt(r, QStringLiteral("expire"), -1); });
}
void BM_JsonGetList(benchmark::State& state) {
    RunReader(state, [](const QString& r) { return JsonGetList(r, QStringLiteral("blackList"), QString()); });
}
void BM_JsonGetStringMissing(benchmark::State& state) {
    RunReader(state, [](const QString& r) { return JsonGetString(r, QStringLiteral("absent"), QString()); });
}

} // namespace

BENCHMARK(BM_JsonGetString)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_JsonGetInt)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_JsonGetList)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_JsonGetStringMissing)->Repetitions(5)->ReportAggregatesOnly(true);
