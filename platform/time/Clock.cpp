/*
 * Supplies the default clock: steady_clock milliseconds, thread sleeps, condition-variable waits
 * and precise QTimer-based timers. GetClock looks at the clock seam on every call and falls back
 * to one process-wide RealClock, so SleepMs and all other callers follow whichever clock is
 * installed at that moment.
 */
#include "platform/time/Clock.h"

#include "platform/Seams.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <climits>
#include <thread>

namespace {

class RealTimer : public ClockTimer {
public:
    explicit RealTimer(std::function<void()> onFire) {
        m_timer.setTimerType(Qt::PreciseTimer);
        // The lambda owns the callback, and the connection lives exactly as long as m_timer, so
        // destroying the RealTimer stops further calls.
        QObject::connect(&m_timer, &QTimer::timeout, [fn = std::move(onFire)] { fn(); });
    }
    // Periods beyond what the timer holds are cut to its longest, as window timers do, rather
    // than wrapping to a negative period that would never fire.
    void Start(std::int64_t intervalMs) override {
        // Negative periods are raised to 0.
        m_timer.start(static_cast<int>(std::clamp<std::int64_t>(intervalMs, 0, INT_MAX)));
    }
    void Stop() override { m_timer.stop(); }

private:
    QTimer m_timer;
};

class RealClock : public Clock {
public:
    std::int64_t NowMs() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void Sleep(std::int64_t ms) override {
        if (ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, std::int64_t ms,
                 const std::function<bool()>& ready) override {
        // A negative ms is treated as 0, so ready() is checked and the wait returns without
        // blocking.
        return cv.wait_for(lock, std::chrono::milliseconds(ms < 0 ? 0 : ms), ready);
    }
    std::unique_ptr<ClockTimer> CreateTimer(std::function<void()> onFire) override {
        return std::make_unique<RealTimer>(std::move(onFire));
    }
};

RealClock& Real() {
    // Allocated once and never deleted, so the clock stays usable during static destruction.
    static RealClock* clock = new RealClock;
    return *clock;
}

} // namespace

Clock& GetClock() {
    Clock* c = CurrentSeams().clock;
    return c ? *c : Real();
}

void SleepMs(std::int64_t ms) {
    GetClock().Sleep(ms);
}
