/*
 * Guards one flag with a mutex; Set wakes every waiter, and the flag stays set until Reset, so
 * later waits return at once.
 */
#include "common/ManualResetEvent.h"

#include "platform/time/Clock.h"

void ManualResetEvent::Set() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_signalled = true;
    }
    m_cv.notify_all();
}

void ManualResetEvent::Reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signalled = false;
}

bool ManualResetEvent::IsSet() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_signalled;
}

bool ManualResetEvent::Wait(std::int64_t ms) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate also catches a Set made before the wait began.
    return GetClock().WaitFor(lock, m_cv, ms, [this] { return m_signalled; });
}
