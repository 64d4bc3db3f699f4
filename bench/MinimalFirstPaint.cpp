// The yardstick of the start-up comparison in signin_bench: the least a Qt 6 program does to
// paint one widget, on the Qt platform the parent chose. At its first paint it prints "painted"
// with the milliseconds from the parent's start (QUORVANE_BENCH_T0_NS, on the monotonic clock) to main and to
// the paint and the processor time used by then, waits for one line on its standard input and ends. Linked
// against Qt Widgets only.
#include <QApplication>
#include <QPainter>
#include <QWidget>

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

double ProcessCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double g_main = 0;

class OneWidget : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(246, 247, 249));
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Login"));
        if (m_reported)
            return;
        m_reported = true;
        const double painted = SinceParentStartMs();
        std::printf("painted %.3f %.3f %.3f %.3f %.3f\n", g_main, g_main, g_main, painted, ProcessCpuMs());
        std::fflush(stdout);
        std::string line;
        std::getline(std::cin, line);
        QMetaObject::invokeMethod(qApp, &QApplication::quit, Qt::QueuedConnection);
    }

private:
    bool m_reported = false;
};

} // namespace

int main(int argc, char** argv) {
    g_main = SinceParentStartMs();
    QApplication app(argc, argv);
    OneWidget w;
    w.resize(400, 231);
    w.show();
    return app.exec();
}
