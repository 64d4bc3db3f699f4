// The child of the sign-in start-up benchmark: the client's own start-up (the application object,
// the resources, the real login window) on a fresh profile, on the Qt platform the parent chose.
// At the login window's first paint it prints "painted" with the milliseconds from the parent's start
// (QUORVANE_BENCH_T0_NS, on the monotonic clock) to main, to the window's initialisation, to its end and to
// the paint, then the processor time the process has used by then (which a busy machine does not inflate),
// and waits for one line on its standard input, so the parent can read
// its resident memory with the window open; then the window closes and the program ends.
#include "app/CQuorvaneApp.h"
#include "signin/CLoginDlg.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include <time.h>

namespace {

double SinceParentStartMs() {
    const char* t0 = std::getenv("QUORVANE_BENCH_T0_NS");
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return t0 ? (std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() - std::atoll(t0)) / 1e6
              : 0;
}

// Processor time used by the process so far, loading included.
double ProcessCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double g_main = 0, g_initStart = 0, g_initEnd = 0;

class MeasuredLoginDlg : public CLoginDlg {
protected:
    const MessageTable* GetMessageTable() const override {
        static const MessageTable table(CLoginDlg::GetMessageTable(),
                                        {OnMessage(WM_PAINT, &MeasuredLoginDlg::OnFirstPaint)});
        return &table;
    }

    BOOL OnInitDialog() override {
        g_initStart = SinceParentStartMs();
        const BOOL result = CLoginDlg::OnInitDialog();
        g_initEnd = SinceParentStartMs();
        return result;
    }

private:
    void OnFirstPaint() {
        CLoginDlg::OnPaint();
        if (m_reported)
            return;
        m_reported = true;
        std::printf("painted %.3f %.3f %.3f %.3f %.3f\n", g_main, g_initStart, g_initEnd,
                    SinceParentStartMs(), ProcessCpuMs());
        std::fflush(stdout);
        std::string line;
        std::getline(std::cin, line);
        EndDialog(IDCANCEL);
    }
    bool m_reported = false;
};

} // namespace

int main(int argc, char** argv) {
    g_main = SinceParentStartMs();
    CQuorvaneApp::WindowFactory factory;
    factory.createLoginWindow = [] { return std::make_unique<MeasuredLoginDlg>(); };
    factory.createMainWindow = []() -> std::unique_ptr<DialogWindow> { return nullptr; };
    return RunQuorvaneApp(argc, argv, std::move(factory));
}
