/*
 * Implements the test clock: a mutex-guarded time that moves only in Advance or in auto-advancing
 * sleeps and waits, plus timers that register with the clock and fire from FireDue. Each callback
 * sees the clock stepped to its own due time. Sleep wakes through the clock's condition variable;
 * WaitFor, whose condition variable belongs to the caller, polls instead. Clock and timers unlink
 * each other on destruction, so either may go first.
 */
#include "platform/time/ManualClock.h"

#include <algorithm>
#include <chrono>

class ManualClock::Timer : public ClockTimer {
public:
    Timer(ManualClock* clock, std::function<void()> onFire) : m_clock(clock), m_fn(std::move(onFire)) {
        m_clock->m_timers.push_back(this);
    }
    ~Timer() override {
        if (m_clock) {
            auto& v = m_clock->m_timers;
            v.erase(std::remove(v.begin(), v.end(), this), v.end());
        }
    }
    void Start(std::int64_t intervalMs) override {
        if (!m_clock)
            return;
        // A period of at least 1 keeps a zero interval from firing forever at one instant.
        m_interval = std::max<std::int64_t>(intervalMs, 1);
        m_due = m_clock->NowMs() + m_interval;
        m_running = true;
    }
    void Stop() override { m_running = false; }

    ManualClock* m_clock;
    std::function<void()> m_fn;
    std::int64_t m_interval = 0;
    std::int64_t m_due = 0;
    bool m_running = false;
};

ManualClock::ManualClock() = default;

// Orphaned timers then ignore Start and skip unregistering.
ManualClock::~ManualClock() {
    for (Timer* t : m_timers)
        t->m_clock = nullptr;
}

std::int64_t ManualClock::NowMs() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_now;
}

void ManualClock::FireDue(std::int64_t until) {
    // Rescans after every callback, so timers started, stopped or destroyed by a callback count.
    // Example: interval 100 started at 1000000, Advance(250) fires at 1000100 and 1000200 and
    // leaves it due at 1000300.
    for (;;) {
        Timer* next = nullptr;
        for (Timer* t : m_timers)
            if (t->m_running && t->m_due <= until && (!next || t->m_due < next->m_due))
                next = t;
        if (!next)
            return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_now = std::max(m_now, next->m_due);
        }
        m_cv.notify_all();
        // Moved before the callback, so a Start inside it sets the next due time itself.
        next->m_due += next->m_interval;
        // The callback may stop or destroy its own timer; it runs from a copy.
        auto fn = next->m_fn;
        fn();
    }
}

void ManualClock::Advance(std::int64_t ms) {
    const std::int64_t until = NowMs() + ms;
    FireDue(until);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The max keeps the time from moving back when a callback's auto-advancing Sleep went past
        // until.
        m_now = std::max(m_now, until);
    }
    m_cv.notify_all();
}

void ManualClock::Sleep(std::int64_t ms) {
    std::unique_lock<std::mutex> lock(m_mutex);
    const std::int64_t deadline = m_now + ms;
    if (m_autoAdvance) {
        m_now = std::max(m_now, deadline);
        lock.unlock();
        m_cv.notify_all();
        return;
    }
    // Counted under m_mutex before blocking, so a test that sees Waiters rise knows the thread is
    // waiting.
    ++m_waiters;
    ++m_sleepers;
    m_cv.wait(lock, [&] { return m_now >= deadline; });
    --m_sleepers;
    --m_waiters;
}

bool ManualClock::WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, std::int64_t ms,
                          const std::function<bool()>& ready) {
    const std::int64_t deadline = NowMs() + ms;
    // The caller's condition variable is not ours to notify from Advance, so the wait looks at
    // the clock in short real slices; a test's Advance ends it within one slice.
    while (!ready()) {
        if (NowMs() >= deadline)
            return false;
        if (m_autoAdvance) {
            {
                std::lock_guard<std::mutex> own(m_mutex);
                m_now = std::max(m_now, deadline);
            }
            m_cv.notify_all();
            return ready();
        }
        ++m_waiters;
        // Releases the caller's lock for at most 2 ms of real time, then rechecks ready and the
        // clock.
        cv.wait_for(lock, std::chrono::milliseconds(2));
        --m_waiters;
    }
    return true;
}

std::unique_ptr<ClockTimer> ManualClock::CreateTimer(std::function<void()> onFire) {
    return std::make_unique<Timer>(this, std::move(onFire));
}
