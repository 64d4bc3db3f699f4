#include "platform/time/WorkerThread.h"

#include "platform/time/Clock.h"

#include <atomic>
#include <system_error>
#include <thread>

namespace {
std::atomic<int> g_failNext{0};

// The workers still running. Never destroyed: a worker abandoned at the program's end ends (and
// counts itself out) while static destruction runs.
struct LiveWorkers {
    std::mutex mutex;
    std::condition_variable cv;
    int count = 0;
};
LiveWorkers& Live() {
    static auto* live = new LiveWorkers;
    return *live;
}
} // namespace

std::shared_ptr<WorkerThread> WorkerThread::Start(std::function<void()> fn) {
    for (int n = g_failNext.load(); n > 0;)
        if (g_failNext.compare_exchange_weak(n, n - 1))
            return nullptr;
    auto state = std::make_shared<State>();
    LiveWorkers& live = Live();
    {
        std::lock_guard<std::mutex> lock(live.mutex);
        ++live.count;
    }
    try {
        std::thread([state, fn = std::move(fn)]() mutable {
            try {
                fn();
            } catch (...) {
                // A worker reports by message; an escaped exception must not end the process.
            }
            // The records the function holds are released before anyone learns it has ended.
            fn = nullptr;
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                state->finished = true;
            }
            state->cv.notify_all();
            LiveWorkers& live = Live();
            {
                std::lock_guard<std::mutex> lock(live.mutex);
                --live.count;
            }
            live.cv.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        {
            std::lock_guard<std::mutex> lock(live.mutex);
            --live.count;
        }
        live.cv.notify_all();
        return nullptr;
    }
    return std::make_shared<WorkerThread>(state);
}

bool WorkerThread::Join(std::int64_t ms) {
    std::unique_lock<std::mutex> lock(m_state->mutex);
    return GetClock().WaitFor(lock, m_state->cv, ms, [this] { return m_state->finished; });
}

bool WorkerThread::IsFinished() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->finished;
}

bool WorkerThread::WaitForAllToEnd(std::int64_t ms) {
    LiveWorkers& live = Live();
    std::unique_lock<std::mutex> lock(live.mutex);
    return GetClock().WaitFor(lock, live.cv, ms, [&live] { return live.count == 0; });
}

int WorkerThread::LiveCount() {
    LiveWorkers& live = Live();
    std::lock_guard<std::mutex> lock(live.mutex);
    return live.count;
}

void WorkerThread::FailNextStartsForTest(int n) {
    g_failNext.store(n);
}
