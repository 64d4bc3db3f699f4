// Window timers by id, the clock, and worker threads.
#include "WindowTestSupport.h"

#include "platform/time/WorkerThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

int TimerCount(const RecordingWindow& w, UINT_PTR id) {
    int n = 0;
    for (const Received& r : w.received)
        if (r.message == WM_TIMER && r.wParam == id)
            ++n;
    return n;
}

TEST(Timers, FireByIdRestartWhenSetAgainAndStopWhenKilled) {
    ScopedManualClock c;
    RecordingWindow w;
    EXPECT_EQ(w.SetTimer(1001, 400), 1001u);
    EXPECT_EQ(w.SetTimer(1002, 1000), 1002u);
    c.clock.Advance(1200);
    EXPECT_EQ(TimerCount(w, 1001), 3);
    EXPECT_EQ(TimerCount(w, 1002), 1);

    // Setting an id again restarts its period from now.
    c.clock.Advance(300); // 1001 would be due at 1600 without the restart
    w.SetTimer(1001, 400);
    c.clock.Advance(399);
    EXPECT_EQ(TimerCount(w, 1001), 3);
    c.clock.Advance(1);
    EXPECT_EQ(TimerCount(w, 1001), 4);

    EXPECT_TRUE(w.KillTimer(1001));
    EXPECT_FALSE(w.KillTimer(1001));
    EXPECT_FALSE(w.KillTimer(7));
    c.clock.Advance(5000);
    EXPECT_EQ(TimerCount(w, 1001), 4);
    EXPECT_EQ(TimerCount(w, 1002), 6); // 6900 ms in all
}

TEST(Timers, AHandlerMayKillItsTimerOrDestroyItsWindow) {
    ScopedManualClock c;
    auto w = std::make_unique<RecordingWindow>();
    RecordingWindow* raw = w.get();
    w->reaction = [&](UINT m, WPARAM id, LPARAM) -> LRESULT {
        if (m == WM_TIMER && id == 1004)
            raw->KillTimer(1004); // a one-shot timer
        if (m == WM_TIMER && id == 1)
            w.reset(); // the window goes away inside its own timer
        return 0;
    };
    w->SetTimer(1004, 1000);
    c.clock.Advance(5000);
    EXPECT_EQ(TimerCount(*raw, 1004), 1);

    w->SetTimer(1, 10);
    c.clock.Advance(100);
    EXPECT_EQ(w, nullptr);
}

TEST(Timers, NoTimerWithoutAHandleAndNoneAfterDestroy) {
    ScopedManualClock c;
    RecordingWindow w;
    w.SetTimer(5, 10);
    w.DestroyHandle();
    EXPECT_EQ(w.SetTimer(6, 10), 0u);
    c.clock.Advance(100);
    EXPECT_EQ(TimerCount(w, 5), 0);
}

TEST(Clock, WaitsFinishAtOnceUnderAutoAdvance) {
    ScopedManualClock c;
    c.clock.SetAutoAdvance(true);
    const auto start = c.clock.NowMs();
    auto worker = WorkerThread::Start([] {
        SleepMs(120000); // the dial timeout
        SleepMs(3000);   // a readiness pause
    });
    ASSERT_TRUE(worker);
    ASSERT_TRUE(RunUntil([&] { return worker->IsFinished(); })); // no real two minutes
    EXPECT_EQ(c.clock.NowMs() - start, 123000);

    // A worker that never ends: the timed join gives up after its time on the clock.
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    auto stuck = WorkerThread::Start([&] {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return release; });
    });
    ASSERT_TRUE(stuck);
    const auto before = c.clock.NowMs();
    EXPECT_FALSE(stuck->Join(1500));
    EXPECT_EQ(c.clock.NowMs() - before, 1500);
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    c.clock.SetAutoAdvance(false);
    ASSERT_TRUE(RunUntil([&] { return stuck->IsFinished(); }));
}

TEST(Clock, SleepEndsWhenTheTestAdvances) {
    ScopedManualClock c;
    std::atomic<bool> woke{false};
    auto worker = WorkerThread::Start([&] {
        SleepMs(2000);
        woke = true;
    });
    ASSERT_TRUE(worker);
    ASSERT_TRUE(SpinUntil([&] { return c.clock.Waiters() != 0; }));
    c.clock.Advance(1999);
    EXPECT_FALSE(woke.load());
    c.clock.Advance(1);
    ASSERT_TRUE(RunUntil([&] { return woke.load(); }));
}

TEST(WorkerThreads, StartCanBeMadeToFail) {
    WorkerThread::FailNextStartsForTest(1);
    bool ran = false;
    EXPECT_EQ(WorkerThread::Start([&] { ran = true; }), nullptr);
    auto next = WorkerThread::Start([] {});
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(next->Join(60000));
    EXPECT_FALSE(ran);
}

TEST(WorkerThreads, AnAbandonedWorkerKeepsItsRecordAndReachesOnlyLiveWindows) {
    struct Record {
        QString text = "kept";
    };
    std::weak_ptr<Record> watch;
    std::mutex m;
    std::condition_variable cv;
    bool go = false;
    std::atomic<BOOL> posted{TRUE};
    auto window = std::make_unique<RecordingWindow>();
    const WindowHandle h = window->GetSafeHwnd();
    {
        auto record = std::make_shared<Record>();
        watch = record;
        auto worker = WorkerThread::Start([record, h, &m, &cv, &go, &posted] {
            std::unique_lock<std::mutex> lock(m);
            cv.wait(lock, [&] { return go; });
            posted = PostMessage(h, WM_USER + 1, static_cast<WPARAM>(record->text.size()), 0);
        });
        ASSERT_TRUE(worker);
        EXPECT_FALSE(worker->Join(0));
        // The window closes and drops its worker and its own reference to the record.
    }
    window.reset();
    EXPECT_FALSE(watch.expired()); // the worker still holds it
    {
        std::lock_guard<std::mutex> lock(m);
        go = true;
    }
    cv.notify_all();
    ASSERT_TRUE(RunUntil([&] { return watch.expired(); }));
    // The worker let go of m before its record went, but seeing the record gone orders nothing
    // (the use count is read relaxed). Taking m once does, before this frame, which holds m, ends.
    { std::lock_guard<std::mutex> lock(m); }
    EXPECT_FALSE(posted.load());
}

} // namespace
