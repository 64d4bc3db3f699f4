#pragma once

// A clock that only moves when told to, for tests.
//
// Advance(ms) moves the time forward and, on the user-interface thread, runs every timer that
// falls due on the way, in order of due time (a repeating timer that is due several times fires
// that many times); sleeping and waiting threads whose time has come wake up.
// With auto-advance on, a Sleep or a wait that would block jumps the time to its end instead,
// so clock-driven waits finish at once. Timers fire only in Advance.
#include "platform/time/Clock.h"

#include <atomic>
#include <vector>

class ManualClock : public Clock {
public:
    ManualClock();
    ~ManualClock() override;

    void Advance(std::int64_t ms);
    void SetAutoAdvance(bool on) { m_autoAdvance = on; }

    // The number of threads blocked in Sleep or WaitFor on this clock right now.
    int Waiters() const { return m_waiters.load(); }
    // Of those, the threads in Sleep (not waiting for something else with a time bound).
    int Sleepers() const { return m_sleepers.load(); }

    std::int64_t NowMs() override;
    void Sleep(std::int64_t ms) override;
    bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, std::int64_t ms,
                 const std::function<bool()>& ready) override;
    std::unique_ptr<ClockTimer> CreateTimer(std::function<void()> onFire) override;

private:
    class Timer;
    friend class Timer;
    void FireDue(std::int64_t until);

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::int64_t m_now = 1000000; // arbitrary origin: no code may rely on time 0
    std::atomic<bool> m_autoAdvance{false};
    std::atomic<int> m_waiters{0};
    std::atomic<int> m_sleepers{0};
    std::vector<Timer*> m_timers; // UI thread only
};
