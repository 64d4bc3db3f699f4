// The main window's figures, offscreen, in a Release build:
//  - the client's CPU while connected and idle (monitor samples every 2 s, the chronometer's
//    ticks, the window hidden then shown), against an empty Qt event loop with a 2 s timer
//    measured in the same run;
//  - from the login window's OK (the sign-in result) to the main window's first paint;
//  - resident memory while connected with 10,000 lines in the log list.
// The workers of the state machine are replaced by a thread that does what the monitor does for
// the window (sleep 2 s in four steps, send a sample), since no tunnel is dialled here.
#include "core/Log.h"
#include "mainwnd/CMainDlg.h"
#include "platform/files/Profile.h"
#include "platform/time/Clock.h"
#include "platform/ui/Messages.h"
#include "res/AppMessages.h"
#include "res/Resources.h"
#include "signin/CLoginDlg.h"
#include "signin/SigninMessages.h"
#include "tunnel/ConnectThread.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace {

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double ResidentMiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

void RunEventsFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The window with its workers replaced: the monitor stand-in sends a growing sample every 2 s.
class BenchMainDlg : public CMainDlg {
public:
    std::atomic<bool> m_run{false};
    std::shared_ptr<WorkerThread> m_monitor;

protected:
    std::shared_ptr<WorkerThread> StartConnectWorker() override {
        return WorkerThread::Start([] {});
    }
    std::shared_ptr<WorkerThread> StartStatusWorker() override {
        m_run = true;
        const WindowHandle window = GetSafeHwnd();
        std::atomic<bool>* run = &m_run;
        m_monitor = WorkerThread::Start([window, run] {
            std::int64_t counter = 0;
            while (true) {
                for (int step = 0; step < 4; ++step) {
                    if (!*run)
                        return;
                    SleepMs(500);
                }
                counter += 250'000;
                const QString text = QStringLiteral("%1,%2").arg(counter).arg(counter * 3);
                ::SendMessage(window, WM_LINK_STATUS, 0, reinterpret_cast<LPARAM>(&text));
            }
        });
        return m_monitor;
    }
};

void Prepare() {
    SetRegistryKey(QStringLiteral("Orvix Networks"));
    WriteProfileString(QStringLiteral("Settings"), QStringLiteral("Username"),
                       QStringLiteral("alice@example.com"));
    WriteProfileInt(QStringLiteral("Settings"), QStringLiteral("AgreePrivacyPolicy"), 1);
    SetLogListHook([](const QString& record) {
        const WindowHandle main = GetMainWindowHandle();
        if (main && WindowHasControl(main, 1040))
            PostTextMessage(main, WM_LOG_LINE, 0, record);
    });
}

void BM_IdleCpuWhileConnected(benchmark::State& state) {
    const int seconds =
        std::getenv("QUORVANE_BENCH_IDLE_S") ? std::atoi(std::getenv("QUORVANE_BENCH_IDLE_S")) : 60;
    for (auto _ : state) {
        // The empty loop: nothing but a 2 s timer.
        QTimer tick;
        tick.start(2000);
        const double base0 = CpuSeconds();
        RunEventsFor(seconds * 1000);
        const double baseline = CpuSeconds() - base0;
        tick.stop();

        auto dlg = std::make_unique<BenchMainDlg>();
        SetMainWindow(dlg.get());
        dlg->Create();
        ::SendMessage(dlg->GetSafeHwnd(), WM_CONNECT_RESULT, ConnectResultParam(0, dlg->m_pConnectInfo->generation), 0);
        RunEventsFor(3000); // settled: notice shown and hidden, first samples
        const double client0 = CpuSeconds();
        dlg->ShowWindow(SW_HIDE);
        RunEventsFor(seconds * 500);
        dlg->ShowWindow(SW_SHOW);
        RunEventsFor(seconds * 500);
        const double client = CpuSeconds() - client0;
        dlg->m_run = false;
        dlg->m_monitor->Join(2000);
        dlg->DestroyWindow();
        SetMainWindow(nullptr);

        state.counters["empty_loop_cpu_pct"] = baseline / seconds * 100;
        state.counters["client_cpu_pct"] = client / seconds * 100;
        state.counters["client_minus_empty_pct"] = (client - baseline) / seconds * 100;
    }
}
BENCHMARK(BM_IdleCpuWhileConnected)->Iterations(1)->Unit(benchmark::kSecond);

class PaintWatch : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

void BM_LoginOkToMainWindowPainted(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        CLoginDlg login;
        login.Create();
        QCoreApplication::processEvents();
        state.ResumeTiming();

        QElapsedTimer clock;
        clock.start();
        // The sign-in succeeded: the login window stores the values and ends with OK; the
        // application then makes the main window and runs it.
        ::SendMessage(login.GetSafeHwnd(), WM_AUTH_RESULT, 0, 0);
        BenchMainDlg main;
        PaintWatch watch;
        main.installEventFilter(&watch);
        SetMainWindow(&main);
        main.Create();
        while (!watch.painted)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);

        state.PauseTiming();
        main.DestroyWindow();
        SetMainWindow(nullptr);
        login.DestroyWindow();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoginOkToMainWindowPainted)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

void BM_ResidentWith10000LogLines(benchmark::State& state) {
    for (auto _ : state) {
        BenchMainDlg dlg;
        SetMainWindow(&dlg);
        dlg.Create();
        ::SendMessage(dlg.GetSafeHwnd(), WM_CONNECT_RESULT, ConnectResultParam(0, dlg.m_pConnectInfo->generation), 0);
        for (int i = 0; i < 10000; ++i)
            WriteLogAndShow(
                QStringLiteral("Check status line %1 of the connection Quorvane_L2TP, route 198.51.100.%2/32")
                    .arg(i)
                    .arg(i % 256));
        QCoreApplication::processEvents();
        dlg.SwitchPage(PAGE_LOG);
        QImage image(dlg.size(), QImage::Format_ARGB32);
        dlg.render(&image);
        state.counters["resident_MiB"] = ResidentMiB();
        dlg.m_run = false;
        if (dlg.m_monitor)
            dlg.m_monitor->Join(2000);
        dlg.DestroyWindow();
        SetMainWindow(nullptr);
    }
}
BENCHMARK(BM_ResidentWith10000LogLines)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // A profile of this run only.
    QTemporaryDir home;
    for (const char* sub : {"config", "state"})
        QDir(home.path()).mkpath(QString::fromLatin1(sub));
    setenv("XDG_CONFIG_HOME", qPrintable(home.path() + "/config"), 1);
    setenv("XDG_STATE_HOME", qPrintable(home.path() + "/state"), 1);
    QApplication app(argc, argv);
    InstallResources();
    InitLog();
    Prepare();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
