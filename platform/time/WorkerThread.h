#pragma once

// Short-lived worker threads, one per operation.
//
// Start returns null when no thread can be started (the caller shows its "cannot start" text);
// tests make starts fail with FailNextStartsForTest. Join waits on the platform clock at most
// the given time. Dropping the last reference to a running worker abandons it: the thread runs
// on, and the function's captured records (shared pointers) stay alive until it ends; it reaches
// windows only through handles, so it never touches a window that is gone.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class WorkerThread {
public:
    static std::shared_ptr<WorkerThread> Start(std::function<void()> fn);

    // Waits until the thread has ended or ms have passed on the clock; true when it has ended.
    // Blocks the calling thread: on the user-interface thread nothing is dispatched meanwhile
    // (a worker's SendMessage waits until after the join).
    bool Join(std::int64_t ms);
    bool IsFinished() const;

    // Waits on the clock until no worker runs or ms have passed; true when none runs. The
    // program's end calls it, so a worker that a closed window left behind finishes its log
    // record and settings write before the process tears down; when one outlasts the wait the
    // program ends without tearing down (CQuorvaneApp::EndWithWorkersRunning), and the log and
    // the settings it may still reach are never destroyed in any case.
    static bool WaitForAllToEnd(std::int64_t ms);
    // The number of workers started and not yet ended.
    static int LiveCount();

    // The next n calls of Start fail (return null) as if the system refused a thread.
    static void FailNextStartsForTest(int n);

    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        bool finished = false;
    };
    explicit WorkerThread(std::shared_ptr<State> state) : m_state(std::move(state)) {}

private:
    std::shared_ptr<State> m_state;
};
