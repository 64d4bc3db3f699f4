// The route helper's figures, in a network namespace of the benchmark's own (run as root):
//
// - AddRemove10k: 10,000 prefixes added and then removed by the helper's code and by
//   `ip -batch` doing the same, alternately in each iteration on the same namespace. Counters:
//   the milliseconds of each and their ratio (helper / ip). Two forms: whitelist prefixes
//   through the tunnel (the helper's AddRoute in-process, its own-route removal after), and
//   blacklist prefixes through the default route, asked of the running quorvane-routed over its
//   socket (AddRoute then RemoveRoute, the whole request path).
// - ClientAddRoute10: one CallRouteService AddRoute with 10 prefixes against the running helper,
//   the time the window waits (the removal between iterations is not timed).
#include "RoutedTestSupport.h"
#include "core/Log.h"
#include "services/routed/Process.h"
#include "services/routed/RouteHelper.h"
#include "services/routed/RouteTable.h"
#include "tunnel/RouteService.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <unistd.h>

namespace {

routedtest::Helper* g_helper = nullptr;

std::string Prefixes(int count, int firstOctet) {
    std::string list;
    char entry[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(entry, sizeof entry, "%s%d.%d.%d.0/24", i ? "," : "", firstOctet + i / 65536, i / 256 % 256,
                      i % 256);
        list += entry;
    }
    return list;
}

double Ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Writes the ip -batch file that adds every prefix with the given route and then removes them.
std::string BatchFile(const std::string& list, const std::string& how, const std::string& name) {
    const std::string path = g_helper->Folder() + "/" + name;
    std::ofstream out(path);
    std::string adds, dels;
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string::npos)
            end = list.size();
        const std::string prefix = list.substr(start, end - start);
        adds += "route add " + prefix + " " + how + "\n";
        dels += "route del " + prefix + " " + how + "\n";
        start = end + 1;
    }
    out << adds << dels;
    return path;
}

double RunIpBatch(const std::string& file) {
    const auto t0 = std::chrono::steady_clock::now();
    if (routedtest::Run("ip -batch " + file) != 0)
        std::abort();
    return Ms(std::chrono::steady_clock::now() - t0);
}

void AddRemove10kWhitelist(benchmark::State& state) {
    const std::string list = Prefixes(10000, 20);
    const std::string file = BatchFile(list, "dev Quorvane_L2TP proto 213 metric 10", "white.batch");
    routed::RouteTable table;
    std::string error;
    if (!table.Open(&error))
        std::abort();
    routed::RouteHelper helper(table);
    routed::Link link;
    bool found = false;
    if (!table.FindLink(routedtest::kEntry, 0, &link, &found, &error) || !found)
        std::abort();
    const routed::Tunnel tunnel{true, link.index, link.name, true, "the benchmark's TUN device"};
    routed::Caller caller;
    caller.id.pid = getpid();
    caller.pidfd = routed::PidfdOpen(getpid());
    routed::Request request;
    request.whiteList = list;
    request.entryName = routedtest::kEntry;
    request.ipSetMode.assign(1, '1'); // (assigning a literal trips a false -Wrestrict of GCC 12 at -O3)
    double helperMs = 0, ipMs = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const routed::Outcome added = helper.AddRoute(request, caller, tunnel);
        const routed::Outcome removed = helper.RemoveAllOwn();
        helperMs += Ms(std::chrono::steady_clock::now() - t0);
        if (added.code != routed::kOk || removed.code != routed::kOk)
            std::abort();
        ipMs += RunIpBatch(file);
    }
    state.counters["helper_ms"] = benchmark::Counter(helperMs, benchmark::Counter::kAvgIterations);
    state.counters["ip_batch_ms"] = benchmark::Counter(ipMs, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = helperMs / ipMs;
}

void AddRemove10kBlacklistOverSocket(benchmark::State& state) {
    const std::string list = Prefixes(10000, 30);
    const std::string file = BatchFile(list, "via 10.99.0.1 dev v0 proto 213 metric 5", "black.batch");
    double helperMs = 0, ipMs = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const auto added = routedtest::Call(g_helper->SocketPath(), {"AddRoute", list, "", routedtest::kEntry, "0"});
        const auto removed = routedtest::Call(g_helper->SocketPath(), {"RemoveRoute", list});
        helperMs += Ms(std::chrono::steady_clock::now() - t0);
        if (added.code != "0x00000000" || removed.code != "0x00000000")
            std::abort();
        ipMs += RunIpBatch(file);
    }
    state.counters["helper_ms"] = benchmark::Counter(helperMs, benchmark::Counter::kAvgIterations);
    state.counters["ip_batch_ms"] = benchmark::Counter(ipMs, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = helperMs / ipMs;
}

void ClientAddRoute10(benchmark::State& state) {
    const QString list = QString::fromStdString(Prefixes(10, 40));
    const QString entry = QString::fromLatin1(routedtest::kEntry);
    for (auto _ : state) {
        if (CallRouteService(AddRoute, list, QString(), entry, 0) != 0)
            std::abort();
        state.PauseTiming();
        CallRouteService(RemoveRoute, list, QString(), QString(), 0);
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(AddRemove10kWhitelist)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(AddRemove10kBlacklistOverSocket)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ClientAddRoute10)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    std::string why;
    if (!routedtest::EnterNamespace(&why)) {
        std::cerr << "routed_bench: " << why << "\n";
        return 1;
    }
    routedtest::Helper helper;
    if (!helper.Start()) {
        std::cerr << "routed_bench: the helper did not start\n" << helper.Log();
        return 1;
    }
    g_helper = &helper;
    setenv("QUORVANE_ROUTED_SOCKET", helper.SocketPath().c_str(), 1);
    setenv("XDG_STATE_HOME", helper.Folder().c_str(), 1);
    InitLog(); // the call writes its log record, as it does in the client

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
