#pragma once

// An event that stays signalled until it is reset, for waking a worker that must end. Waits go
// through the platform clock.
#include <condition_variable>
#include <cstdint>
#include <mutex>

class ManualResetEvent {
public:
    void Set();
    void Reset();
    bool IsSet() const;
    // True when the event is (or becomes) signalled within ms milliseconds of the clock.
    bool Wait(std::int64_t ms);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_signalled = false;
};
