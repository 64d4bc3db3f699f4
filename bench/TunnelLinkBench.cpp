// The tunnel's figures, in a network namespace of the program's own with the simulator in-process
// and the simulated dial-up backend making a real TUN interface:
//   BM_MonitorSample     one monitor step: status check, kernel counters read, sample sent
//   BM_ConnectAttempt    connect worker start to the dial's success message (readiness at once)
//   BM_ConnectRequest, BM_Dial   the parts of an attempt, to see what dominates it
//   BM_TunnelTcpThroughput      a bulk TCP transfer between two tunnels through the gateway
// Run as root: bench-release/tunnel_link_bench
#include "core/Log.h"
#include "net/HttpClient.h"
#include "platform/Seams.h"
#include "platform/dialup/DialUp.h"
#include "platform/files/Profile.h"
#include "platform/time/WorkerThread.h"
#include "platform/ui/Messages.h"
#include "platform/ui/WindowWidget.h"
#include "res/AppMessages.h"
#include "services/sim/ServiceSimulator.h"
#include "tunnel/ConnectThread.h"
#include "tunnel/RouteRecord.h"
#include "tunnel/StatusThread.h"
#include "tunnel/VpnEntry.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// Target of the messages the tunnel code posts; the benchmarks read its counters on the main
// thread. The handle is created in the constructor so GetSafeHwnd has one before any worker posts
// to it.
class BenchWindow : public WindowWidget<QWidget> {
public:
    BenchWindow() { CreateHandle(); }
    // Count of WM_CONNECT_RESULT messages; WaitForResult compares it with the count taken before a
    // worker started, so each attempt waits for its own result.
    int results = 0;
    // The last result's wParam; WaitForResult counts 0 as success.
    WPARAM lastResult = 0;
    int samples = 0;

protected:
    // Chained to Window's table so every other message keeps its usual handling.
    const MessageTable* GetMessageTable() const override {
        static const MessageTable table(Window::GetMessageTable(),
                                        {
                                            OnMessage(WM_CONNECT_RESULT, &BenchWindow::OnResult),
                                            OnMessage(WM_LINK_STATUS, &BenchWindow::OnStatus),
                                        });
        return &table;
    }

private:
    LRESULT OnResult(WPARAM w, LPARAM) {
        ++results;
        lastResult = w;
        return 0;
    }
    LRESULT OnStatus(WPARAM, LPARAM) {
        ++samples;
        return 0;
    }
};

ServiceSimulator* g_sim = nullptr;
BenchWindow* g_window = nullptr;

// Posted messages reach BenchWindow only while this thread runs Qt's event loop, so it pumps
// events until the result count moves past before.
bool WaitForResult(int before) {
    while (g_window->results == before)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); // sleeps until an event comes
    return g_window->lastResult == 0;
}

// One whole attempt: a worker runs ConnectThreadProc with this window as the target, the main
// thread waits for its result, then joins the worker with a 5000 ms bound. The count is read
// before the worker starts, so a fast result cannot be missed.
bool ConnectOnce() {
    auto info = std::make_shared<CONNECT_INFO>();
    info->hWnd = g_window->GetSafeHwnd();
    const int before = g_window->results;
    auto worker = WorkerThread::Start([info] { ConnectThreadProc(info); });
    const bool ok = WaitForResult(before);
    worker->Join(5000);
    return ok;
}

// The tunnel comes up outside the timed loop, so each iteration times SampleLink alone; rows and
// sample are reused across iterations, and the hang-up follows the loop.
void BM_MonitorSample(benchmark::State& state) {
    if (!ConnectOnce()) {
        state.SkipWithError("no tunnel");
        return;
    }
    std::vector<DialUpInterfaceRow> rows;
    QString sample;
    const QString entry = g_routeInfo.strEntryName;
    for (auto _ : state) {
        if (!SampleLink(g_window->GetSafeHwnd(), entry, rows, sample)) {
            state.SkipWithError("link lost");
            break;
        }
    }
    HangUpConnection();
}
// Nine repetitions, with only their aggregates reported.
BENCHMARK(BM_MonitorSample)->Repetitions(9)->ReportAggregatesOnly(true);

// The hang-up between attempts is not timed, so each timed attempt starts with no tunnel up.
void BM_ConnectAttempt(benchmark::State& state) {
    for (auto _ : state) {
        if (!ConnectOnce()) {
            state.SkipWithError("connect failed");
            break;
        }
        state.PauseTiming();
        HangUpConnection();
        state.ResumeTiming();
    }
}
// 10 iterations in each of 9 repetitions: 90 connects in all.
BENCHMARK(BM_ConnectAttempt)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(9)->ReportAggregatesOnly(true);

// The HTTP request of an attempt by itself: a fresh client each iteration, sent through the
// simulator that main sets as http_proxy.
void BM_ConnectRequest(benchmark::State& state) {
    const QString url = QStringLiteral("http://orch.quorvane.example/api/mobile/v2/connect");
    for (auto _ : state) {
        CHttpClient client;
        std::string reply;
        DWORD status = 0;
        client.HttpPost(url, QStringLiteral("{\"sn\":\"1\"}"), reply, status, true,
                        QStringLiteral("X-LW-AUTH-HEADER:tok-bench"));
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(BM_ConnectRequest)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

// The dial of an attempt by itself: the gateway accepts these credentials and key, and the entry
// points at the simulated gateway's address. A nonzero result from DialUpDial is a failed dial.
void BM_Dial(benchmark::State& state) {
    g_sim->Gateway().Authorize("bench", "bench-pass", "bench-key");
    DialUpEntry entry;
    entry.name = QStringLiteral("Quorvane_L2TP");
    entry.phoneNumber = QString::fromStdString(g_sim->Gateway().Address());
    DialUpSetEntry(entry);
    DialUpSetPreSharedKey(entry.name, QStringLiteral("bench-key"));
    for (auto _ : state) {
        std::atomic<DialConnection> connection{0};
        if (DialUpDial({entry.name, QString(), QStringLiteral("bench"), QStringLiteral("bench-pass")}, connection) != 0) {
            state.SkipWithError("dial failed");
            break;
        }
        state.PauseTiming();
        DialUpHangUp(connection);
        state.ResumeTiming();
    }
}
// Few iterations: the hang-up between them (not timed) waits for the kernel to remove the device.
BENCHMARK(BM_Dial)->Unit(benchmark::kMicrosecond)->Iterations(10)->Repetitions(5)->ReportAggregatesOnly(true);

// Output is discarded; the result is std::system's status, nonzero on failure, which the callers
// OR together.
int Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

// Two tunnels in this namespace, A (.2) and B (.3): the kernel would deliver A's traffic to B
// through the loopback, since both addresses are its own; rules taken before the local table send
// each way out through its tunnel instead, so every byte crosses the link twice (A to the gateway,
// the gateway to B).
void BM_TunnelTcpThroughput(benchmark::State& state) {
    // The same credentials and key as in BM_Dial, for both entries.
    g_sim->Gateway().Authorize("bench", "bench-pass", "bench-key");
    std::atomic<DialConnection> a{0}, b{0};
    // The entry names double as interface names: address() and the counters below look up QvA and
    // QvB.
    for (auto [name, connection] : {std::pair{"QvA", &a}, std::pair{"QvB", &b}}) {
        DialUpEntry entry;
        entry.name = QString::fromLatin1(name);
        entry.phoneNumber = QString::fromStdString(g_sim->Gateway().Address());
        DialUpSetEntry(entry);
        DialUpSetPreSharedKey(entry.name, QStringLiteral("bench-key"));
        if (DialUpDial({entry.name, QString(), QStringLiteral("bench"), QStringLiteral("bench-pass")}, *connection) != 0) {
            state.SkipWithError("dial failed");
            return;
        }
    }
    // The interface's IPv4 address, read with SIOCGIFADDR.
    auto address = [](const char* name) {
        const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
        ifreq ifr{};
        std::strncpy(ifr.ifr_name, name, IFNAMSIZ - 1);
        ::ioctl(s, SIOCGIFADDR, &ifr);
        ::close(s);
        return std::string(::inet_ntoa(reinterpret_cast<sockaddr_in*>(&ifr.ifr_addr)->sin_addr));
    };
    const std::string ipA = address("QvA"), ipB = address("QvB");
    int failed = 0;
    // accept_local lets an interface accept packets whose source is one of this host's own
    // addresses, and rp_filter=0 turns off the reverse-path check; both ends here are local
    // addresses.
    for (const char* k : {"all", "default", "QvA", "QvB"}) {
        failed |= Run(std::string("sysctl -w net.ipv4.conf.") + k + ".accept_local=1");
        failed |= Run(std::string("sysctl -w net.ipv4.conf.") + k + ".rp_filter=0");
    }
    // The local table's lookup moves from preference 0 to 100, so rules 10 and 11 are consulted
    // first; it is added before the old rule is deleted, so local lookup never lapses.
    failed |= Run("ip rule add pref 100 lookup local") | Run("ip rule del pref 0 lookup local");
    // Table 100 sends B's address out through QvA; table 101 sends A's out through QvB.
    failed |= Run("ip route add " + ipB + " dev QvA table 100") | Run("ip route add " + ipA + " dev QvB table 101");
    // iif lo matches traffic this host sends itself.
    failed |= Run("ip rule add pref 10 iif lo from " + ipA + " to " + ipB + " lookup 100");
    failed |= Run("ip rule add pref 11 iif lo from " + ipB + " to " + ipA + " lookup 101");
    if (failed) {
        state.SkipWithError("the policy routes could not be set (ip from iproute2, root)");
        return;
    }
    // Listens on B's address; the sink thread takes one connection and adds up the bytes it
    // receives until the sender's shutdown makes recv return 0.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(5001);
    ::inet_pton(AF_INET, ipB.c_str(), &at.sin_addr);
    const int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at);
    ::listen(listener, 1);
    std::atomic<long long> received{0};
    std::thread sink([&] {
        const int c = ::accept(listener, nullptr, nullptr);
        std::vector<char> buffer(1 << 16);
        for (ssize_t n; (n = ::recv(c, buffer.data(), buffer.size(), 0)) > 0;)
            received += n;
        ::close(c);
    });
    // Bound to A's address so the rule from ipA to ipB applies.
    const int out = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, ipA.c_str(), &from.sin_addr);
    ::bind(out, reinterpret_cast<sockaddr*>(&from), sizeof from);
    if (::connect(out, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
        state.SkipWithError("no TCP connection through the tunnels");
    } else {
        const std::vector<char> chunk(1 << 20, 'q');
        // 32 MiB per iteration in 1 MiB sends; the wait for received to reach the target makes
        // delivery part of the timed iteration.
        const long long perIteration = 32ll << 20;
        for (auto _ : state) {
            const long long target = received + perIteration;
            for (long long sent = 0; sent < perIteration;) {
                const ssize_t n = ::send(out, chunk.data(), chunk.size(), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += n;
            }
            while (received < target)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // 8 iterations at 32 MiB give 256 MiB processed.
        state.SetBytesProcessed(state.iterations() * perIteration);
        // Proof that the bytes went through the tunnels, not the loopback.
        std::vector<DialUpInterfaceRow> rows;
        DialUpGetInterfaceRows(rows);
        // QvA's kernel counter of outgoing octets, in MiB.
        for (const auto& r : rows)
            if (r.description == "QvA")
                state.counters["QvA_out_MiB"] = static_cast<double>(r.outOctets) / (1 << 20);
    }
    ::shutdown(out, SHUT_WR);
    ::close(out);
    // Joining works only after the shutdown above, which ends the sink's recv loop.
    sink.join();
    ::close(listener);
    DialUpHangUp(a);
    DialUpHangUp(b);
}
// Real time, since the work runs in the kernel and on the sink thread, which the main thread's
// processor time would not show.
BENCHMARK(BM_TunnelTcpThroughput)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();

// A new network namespace starts with its loopback down, and the simulator listens on 127.0.0.1.
void BringLoopbackUp() {
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    ::ioctl(s, SIOCGIFFLAGS, &ifr);
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
    ::ioctl(s, SIOCSIFFLAGS, &ifr);
    ::close(s);
}

} // namespace

int main(int argc, char** argv) {
    // The first run re-executes itself under unshare -n so every benchmark runs in a network
    // namespace of its own; the variable marks the second run so it does not do this again.
    if (!std::getenv("QUORVANE_BENCH_NETNS")) {
        setenv("QUORVANE_BENCH_NETNS", "1", 1);
        // The program's own path, resolved here: after the exec /proc/self/exe names unshare.
        static char self[4096] = {};
        // readlink writes no terminator; the zeroed buffer and the size less one keep one.
        if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
            return 1;
        std::vector<char*> args{const_cast<char*>("unshare"), const_cast<char*>("-n"), self};
        for (int i = 1; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        ::execvp("unshare", args.data());
        // Reached only when execvp fails.
        std::perror("unshare");
        return 1;
    }
    BringLoopbackUp();
    // A fresh temporary home holding every XDG directory, so the profile, the log and the runtime
    // sockets stay out of the user's own.
    char home[] = "/tmp/quorvane-bench-XXXXXX";
    if (!::mkdtemp(home))
        return 1;
    setenv("HOME", home, 1);
    setenv("XDG_CONFIG_HOME", (std::string(home) + "/config").c_str(), 1);
    setenv("XDG_STATE_HOME", (std::string(home) + "/state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home, 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    SetRegistryKey(QStringLiteral("Orvix Networks"));
    InitLog();

    std::string error;
    // notReadyPolls 0 reports readiness at once, as BM_ConnectAttempt measures.
    auto scenario = Scenario::Parse(R"({
      "orchDomain": "orch.quorvane.example",
      "accounts": [{"customerId": "1", "userName": "bench", "password": "bench-pass", "token": "tok-bench"}],
      "connect": {"vgwIp": "${gateway}", "ipsecName": "bench", "ipsecPassword": "bench-pass", "psk": "bench-key"},
      "routes": {"ipSetMode": 1, "whiteIpSet": ["192.0.2.0/24"], "blackIpSet": []},
      "readiness": {"notReadyPolls": 0}
    })",
                                    "bench", ".", &error);
    ServiceSimulator sim(scenario);
    // Port 0 lets the system pick a free port; Port() gives it back for the proxy setting.
    if (!sim.Start("127.0.0.1", 0, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    g_sim = &sim;
    // Every HTTP request goes through the simulator as a proxy, so the orchestrator's domain needs
    // no name lookup.
    setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(sim.Port())).c_str(), 1);
    // Written after SetRegistryKey and with HOME set to the temporary directory.
    WriteProfileString("Settings", "AuthUrl", "http://orch.quorvane.example/api/mobile/v2/auth");
    WriteProfileString("Settings", "AuthToken", "tok-bench");

    std::shared_ptr<DialUpBackend> backend(CreateSimulatedDialUpBackend());
    // For the seams' lifetime, which covers every benchmark, the dial-up calls go to the simulated
    // backend.
    ScopedSeams seams([&](Seams& s) { s.dialUp = backend; });
    BenchWindow window;
    g_window = &window;

    // Initialize takes its own flags out of argc and argv before the benchmarks run.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Ends any tunnel a benchmark left up before the simulator stops.
    HangUpConnection();
    sim.Stop();
    return 0;
}
