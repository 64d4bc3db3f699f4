#pragma once

// The one clock of the system: every wait (window timers, sleeps of workers, polls, timed joins)
// goes through it, so tests can install a ManualClock as the clock seam (platform/Seams.h) and no
// test waits for the system's own delays. The real clock is the default.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

// A repeating timer on the user-interface thread. Destroying it stops it.
class ClockTimer {
public:
    virtual ~ClockTimer() = default;
    // (Re)starts the timer: the callback runs every intervalMs until Stop.
    virtual void Start(std::int64_t intervalMs) = 0;
    virtual void Stop() = 0;
};

class Clock {
public:
    virtual ~Clock() = default;

    // Milliseconds on a monotonic scale (only differences mean anything).
    virtual std::int64_t NowMs() = 0;

    // Blocks the calling thread for ms milliseconds of this clock.
    virtual void Sleep(std::int64_t ms) = 0;

    // With lock held on entry and exit: waits until ready() is true (re-checked whenever cv is
    // notified) or ms milliseconds of this clock have passed. Returns ready().
    virtual bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, std::int64_t ms,
                         const std::function<bool()>& ready) = 0;

    // A timer whose callback runs on the user-interface thread. Create it on that thread.
    virtual std::unique_ptr<ClockTimer> CreateTimer(std::function<void()> onFire) = 0;
};

// The clock in force: the clock seam (platform/Seams.h), else the real clock.
Clock& GetClock();

// Sleep on the installed clock (what a worker's pauses call).
void SleepMs(std::int64_t ms);
