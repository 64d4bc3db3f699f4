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

class BenchWindow : public WindowWidget<QWidget> {
public:
    BenchWindow() { CreateHandle(); }
    int results = 0;
    WPARAM lastResult = 0;
    int samples = 0;

protected:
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

bool WaitForResult(int before) {
    while (g_window->results == before)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return g_window->lastResult == 0;
}

bool ConnectOnce() {
    auto info = std::make_shared<CONNECT_INFO>();
    info->hWnd = g_window->GetSafeHwnd();
    const int before = g_window->results;
    auto worker = WorkerThread::Start([info] { ConnectThreadProc(info); });
    const bool ok = WaitForResult(before);
    worker->Join(5000);
    return ok;
}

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
BENCHMARK(BM_MonitorSample)->Repetitions(9)->ReportAggregatesOnly(true);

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
BENCHMARK(BM_ConnectAttempt)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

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
BENCHMARK(BM_Dial)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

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
    if (!std::getenv("QUORVANE_BENCH_NETNS")) {
        setenv("QUORVANE_BENCH_NETNS", "1", 1);
        std::vector<char*> args{const_cast<char*>("unshare"), const_cast<char*>("-n"), const_cast<char*>("/proc/self/exe")};
        for (int i = 1; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        ::execvp("unshare", args.data());
        std::perror("unshare");
        return 1;
    }
    BringLoopbackUp();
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
    auto scenario = Scenario::Parse(R"({
      "orchDomain": "orch.quorvane.example",
      "accounts": [{"customerId": "1", "userName": "bench", "password": "bench-pass", "token": "tok-bench"}],
      "connect": {"vgwIp": "${gateway}", "ipsecName": "bench", "ipsecPassword": "bench-pass", "psk": "bench-key"},
      "routes": {"ipSetMode": 1, "whiteIpSet": ["192.0.2.0/24"], "blackIpSet": []},
      "readiness": {"notReadyPolls": 0}
    })",
                                    "bench", ".", &error);
    ServiceSimulator sim(scenario);
    if (!sim.Start("127.0.0.1", 0, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    g_sim = &sim;
    setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(sim.Port())).c_str(), 1);
    WriteProfileString("Settings", "AuthUrl", "http://orch.quorvane.example/api/mobile/v2/auth");
    WriteProfileString("Settings", "AuthToken", "tok-bench");

    std::shared_ptr<DialUpBackend> backend(CreateSimulatedDialUpBackend());
    ScopedSeams seams([&](Seams& s) { s.dialUp = backend; });
    BenchWindow window;
    g_window = &window;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    HangUpConnection();
    sim.Stop();
    return 0;
}
