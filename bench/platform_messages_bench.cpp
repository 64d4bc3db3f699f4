// Message figures of the window layer: a post from a worker until its handler runs on the
// user-interface thread, and a send round trip from a worker. The user-interface thread waits in
// its event loop as in the program (not spinning), so the wake-up is part of what is measured.
// Each sample is timed on its own; the counters give the median and the 90th percentile.
//
// This file's main also serves the folder's other benchmarks: they need no application, these do.
#include "platform/ui/Messages.h"
#include "platform/ui/WindowWidget.h"

#include <QApplication>
#include <QEventLoop>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

class BenchWindow : public WindowWidget<QWidget> {
public:
    BenchWindow() { CreateHandle(); }
    QEventLoop* loop = nullptr;
    std::int64_t lastLatencyNs = 0;

protected:
    const MessageTable* GetMessageTable() const override {
        static const MessageTable table(Window::GetMessageTable(),
                                        {
                                            OnMessage(WM_USER + 1, &BenchWindow::OnPosted),
                                            OnMessage(WM_USER + 2, &BenchWindow::OnSent),
                                            OnMessage(WM_USER + 3, &BenchWindow::OnDone),
                                        });
        return &table;
    }

private:
    LRESULT OnPosted(WPARAM sentAt, LPARAM) {
        lastLatencyNs = NowNs() - static_cast<std::int64_t>(sentAt);
        loop->quit();
        return 0;
    }
    LRESULT OnSent(WPARAM, LPARAM) { return 1; }
    LRESULT OnDone(WPARAM, LPARAM) {
        loop->quit();
        return 0;
    }
};

// A worker that runs one job per request, so thread start-up stays out of the figures.
class Worker {
public:
    explicit Worker(std::function<void()> job) : m_job(std::move(job)), m_thread([this] { Run(); }) {}
    ~Worker() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }
    void Go() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_requests;
        }
        m_cv.notify_all();
    }

private:
    void Run() {
        for (;;) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_cv.wait(lock, [&] { return m_stop || m_requests > 0; });
            if (m_stop)
                return;
            --m_requests;
            lock.unlock();
            m_job();
        }
    }
    std::function<void()> m_job;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_requests = 0;
    bool m_stop = false;
    std::thread m_thread;
};

void Percentiles(benchmark::State& state, std::vector<double> samplesUs) {
    if (samplesUs.empty())
        return;
    std::sort(samplesUs.begin(), samplesUs.end());
    state.counters["median_us"] = samplesUs[samplesUs.size() / 2];
    state.counters["p90_us"] = samplesUs[samplesUs.size() * 9 / 10];
}

void BM_PostFromWorkerToHandler(benchmark::State& state) {
    BenchWindow window;
    const WindowHandle h = window.GetSafeHwnd();
    Worker worker([h] {
        // Let the user-interface thread fall asleep in its loop first.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        PostMessage(h, WM_USER + 1, static_cast<WPARAM>(NowNs()), 0);
    });
    std::vector<double> samples;
    for (auto _ : state) {
        QEventLoop loop;
        window.loop = &loop;
        worker.Go();
        loop.exec();
        state.SetIterationTime(static_cast<double>(window.lastLatencyNs) / 1e9);
        samples.push_back(static_cast<double>(window.lastLatencyNs) / 1e3);
    }
    Percentiles(state, std::move(samples));
}
BENCHMARK(BM_PostFromWorkerToHandler)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

void BM_SendRoundTripFromWorker(benchmark::State& state) {
    BenchWindow window;
    const WindowHandle h = window.GetSafeHwnd();
    std::atomic<std::int64_t> roundTripNs{0};
    Worker worker([h, &roundTripNs] {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        const std::int64_t t0 = NowNs();
        SendMessage(h, WM_USER + 2);
        roundTripNs = NowNs() - t0;
        PostMessage(h, WM_USER + 3);
    });
    std::vector<double> samples;
    for (auto _ : state) {
        QEventLoop loop;
        window.loop = &loop;
        worker.Go();
        loop.exec();
        state.SetIterationTime(static_cast<double>(roundTripNs.load()) / 1e9);
        samples.push_back(static_cast<double>(roundTripNs.load()) / 1e3);
    }
    Percentiles(state, std::move(samples));
}
BENCHMARK(BM_SendRoundTripFromWorker)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

// From starting a process to its first painted dialog, offscreen. The child reports, in
// milliseconds since its main began: the application made, the dialog created from its
// template (the first use of fonts is here), the first paint. The rest of the total, before
// main, is the process start and the loader's (libraries, relocations, static initialisers).
void BM_ProcessStartToFirstPaintedDialog(benchmark::State& state) {
    std::vector<double> total, toMain, app, dialog, paint;
    for (auto _ : state) {
        QProcess child;
        child.setProgram(QStringLiteral(QUORVANE_FIRST_PAINT_PROGRAM));
        const std::int64_t t0 = NowNs();
        child.start();
        // The child prints its line at the first paint; that moment ends the figure.
        QByteArray line;
        while (!line.contains('\n') && child.waitForReadyRead(-1))
            line += child.readAllStandardOutput();
        const double totalMs = static_cast<double>(NowNs() - t0) / 1e6;
        child.waitForFinished(-1);
        const QList<QByteArray> f = line.trimmed().split(' ');
        if (f.size() != 4) {
            state.SkipWithError("the child did not report its phases");
            return;
        }
        const double sinceMain = f[3].toDouble();
        total.push_back(totalMs);
        app.push_back(f[1].toDouble());
        dialog.push_back(f[2].toDouble() - f[1].toDouble());
        paint.push_back(f[3].toDouble() - f[2].toDouble());
        toMain.push_back(totalMs - sinceMain);
        state.SetIterationTime(totalMs / 1e3);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["total_ms"] = median(total);
    state.counters["before_main_ms"] = median(toMain);
    state.counters["qapplication_ms"] = median(app);
    state.counters["dialog_create_ms"] = median(dialog);
    state.counters["to_first_paint_ms"] = median(paint);
}
BENCHMARK(BM_ProcessStartToFirstPaintedDialog)
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
