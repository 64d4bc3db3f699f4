// Load on the simulator's authentication endpoint: each benchmark thread is one client on its
// own kept-alive connection, posting the client's authentication body with the serial header.
// The figure to read is items_per_second with 4 threads; any answer but 200 fails the run.

#include "services/sim/Scenario.h"
#include "services/sim/ServiceSimulator.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

namespace {

ServiceSimulator& Simulator() {
    // This is a function-local static, so the one simulator is built on the first call and shared
    // by every benchmark thread. C++ runs the initialiser once even when four threads arrive
    // together.
    static const std::unique_ptr<ServiceSimulator> sim = [] {
        std::string error;
        auto scenario = Scenario::Parse(
            R"({"accounts":[{"customerId":10086,"userName":"alice@example.com","password":"Alice-2024"}]})",
            "bench", ".", &error);
        auto s = std::make_unique<ServiceSimulator>(scenario);
        // A scenario that fails to parse, or a simulator that fails to start, aborts the whole
        // program, so no benchmark runs without a server.
        if (!scenario || !s->Start("127.0.0.1", 0, &error)) {
            std::cerr << "cannot start the simulator: " << error << "\n";
            std::abort();
        }
        return s;
    }();
    return *sim;
}

// Returning size * count tells libcurl the whole chunk was taken. The sink grows by one character
// per chunk and never holds the response itself.
size_t Discard(char*, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append("x");
    return size * count;
}

void BM_AuthEndpoint(benchmark::State& state) {
    const std::string url = "http://127.0.0.1:" + std::to_string(Simulator().Port()) + "/api/mobile/v2/auth";
    const std::string body =
        R"({"password":"Alice-2024","customerId":10086,"accountName":"alice@example.com", "support2FA":true})";
    // Each thread builds one easy handle and reuses it for all its iterations.
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Content-Type:application/json");
    headers = curl_slist_append(headers, "sn:BENCH-SERIAL");
    std::string sink;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // libcurl keeps only the pointer given as POSTFIELDS, so body must stay alive until the last
    // perform.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Discard);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    // This bypasses any proxy set in the environment, which would otherwise carry the loopback
    // requests.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    long failures = 0;
    for (auto _ : state) {
        long status = 0;
        const CURLcode rc = curl_easy_perform(curl);
        // status stays 0 when no response arrived, which also counts as a failure.
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        if (rc != CURLE_OK || status != 200)
            ++failures;
    }
    state.SetItemsProcessed(state.iterations());
    // kAvgThreads divides the summed count by the number of threads, so with 4 threads the figure
    // is failures per thread.
    state.counters["failures"] =
        benchmark::Counter(static_cast<double>(failures), benchmark::Counter::kAvgThreads);
    if (failures > 0)
        state.SkipWithError("requests failed");
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
}

} // namespace

BENCHMARK(BM_AuthEndpoint)->Threads(1)->Threads(4)->UseRealTime()->MinTime(3.0);
