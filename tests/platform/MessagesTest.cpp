// Posting and sending by handle, from the user-interface thread and from workers.
#include "WindowTestSupport.h"

#include "platform/time/WorkerThread.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

TEST(Messages, PostsFromWorkersAndTheUiThreadArriveInOrder) {
    RecordingWindow w;
    const WindowHandle h = w.GetSafeHwnd();
    ASSERT_TRUE(h);
    constexpr int kCount = 200;
    auto worker = WorkerThread::Start([h] {
        for (int i = 0; i < kCount; ++i)
            PostMessage(h, WM_USER + 1, static_cast<WPARAM>(i), 0);
        PostMessage(h, WM_USER + 2, 0, 0);
    });
    ASSERT_TRUE(worker);
    ASSERT_TRUE(RunUntil([&] { return !w.received.empty() && w.received.back().message == WM_USER + 2; }));
    ASSERT_EQ(w.received.size(), static_cast<size_t>(kCount + 1));
    for (int i = 0; i < kCount; ++i)
        EXPECT_EQ(w.received[static_cast<size_t>(i)].wParam, static_cast<WPARAM>(i));

    // A post returns before the handler runs, even on the window's own thread.
    w.received.clear();
    EXPECT_TRUE(PostMessage(h, WM_USER + 1, 7, 8));
    EXPECT_TRUE(w.received.empty());
    ASSERT_TRUE(RunUntil([&] { return !w.received.empty(); }));
    EXPECT_EQ(w.received[0].lParam, 8);
}

TEST(Messages, SendReturnsTheHandlersResultAndItsTextStaysValid) {
    RecordingWindow w;
    w.reaction = [](UINT, WPARAM, LPARAM lp) -> LRESULT {
        // The sender's text is read here, while the sender is blocked.
        return reinterpret_cast<const QString*>(lp)->size() * 10;
    };
    const WindowHandle h = w.GetSafeHwnd();

    // On the user-interface thread the handler runs inside the call.
    QString local = "abc";
    EXPECT_EQ(SendMessage(h, WM_USER + 1, 0, reinterpret_cast<LPARAM>(&local)), 30);
    EXPECT_EQ(w.received.size(), 1u);

    std::atomic<LRESULT> result{-1};
    auto worker = WorkerThread::Start([h, &result] {
        QString text = "seventeen letters"; // lives on the worker's stack only
        result = SendMessage(h, WM_USER + 1, 0, reinterpret_cast<LPARAM>(&text));
    });
    ASSERT_TRUE(worker);
    ASSERT_TRUE(RunUntil([&] { return worker->IsFinished(); }));
    EXPECT_EQ(result.load(), 170);
}

TEST(Messages, PostedTextBelongsToTheMessage) {
    auto w = std::make_unique<RecordingWindow>();
    QString seen;
    w->reaction = [&](UINT, WPARAM, LPARAM lp) -> LRESULT {
        seen = *reinterpret_cast<const QString*>(lp);
        return 0;
    };
    const WindowHandle h = w->GetSafeHwnd();
    EXPECT_TRUE(PostTextMessage(h, WM_USER + 1, 0, "line one\n"));
    ASSERT_TRUE(RunUntil([&] { return !seen.isEmpty(); }));
    EXPECT_EQ(seen, "line one\n");

    // Queued for a window that then goes away: the text is freed with the dropped message
    // (LeakSanitizer would report it otherwise), and a post to the dead handle fails.
    EXPECT_TRUE(PostTextMessage(h, WM_USER + 1, 0, "never shown"));
    w.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(PostTextMessage(h, WM_USER + 1, 0, "refused"));
}

TEST(Messages, MessagesForADestroyedWindowAreDropped) {
    auto w = std::make_unique<RecordingWindow>();
    const WindowHandle h = w->GetSafeHwnd();
    auto* raw = w.get();
    int handled = 0;
    raw->reaction = [&](UINT, WPARAM, LPARAM) -> LRESULT { return ++handled; };

    // Posted while alive, delivered after the window is gone: must not reach freed memory.
    EXPECT_TRUE(PostMessage(h, WM_USER + 1));
    w.reset();
    EXPECT_FALSE(IsWindow(h));
    QCoreApplication::processEvents();
    EXPECT_EQ(handled, 0);
    EXPECT_FALSE(PostMessage(h, WM_USER + 1));
    EXPECT_EQ(SendMessage(h, WM_USER + 1), 0);

    // A worker blocked in a send is released with 0 when the window goes before handling it.
    auto w2 = std::make_unique<RecordingWindow>();
    const WindowHandle h2 = w2->GetSafeHwnd();
    w2->reaction = [](UINT, WPARAM, LPARAM) -> LRESULT { return 5; };
    std::atomic<bool> sending{false};
    std::atomic<LRESULT> result{-1};
    auto worker = WorkerThread::Start([&] {
        sending = true;
        result = SendMessage(h2, WM_USER + 1);
    });
    ASSERT_TRUE(worker);
    ASSERT_TRUE(SpinUntil([&] { return sending.load(); }));
    // Whether or not the message is already queued, the window is gone before it is dispatched.
    w2.reset();
    ASSERT_TRUE(RunUntil([&] { return worker->IsFinished(); }));
    EXPECT_EQ(result.load(), 0);

    // Handles are never reused, so an old handle cannot reach a new window.
    RecordingWindow w3;
    EXPECT_FALSE(w3.GetSafeHwnd() == h);
    EXPECT_FALSE(w3.GetSafeHwnd() == h2);
}

TEST(Messages, WorkersSendIsHandledAfterTheUiThreadsTimedJoin) {
    ScopedManualClock clock;
    RecordingWindow w;
    const WindowHandle h = w.GetSafeHwnd();
    w.reaction = [](UINT, WPARAM, LPARAM) -> LRESULT { return 99; };
    std::atomic<bool> aboutToSend{false};
    std::atomic<LRESULT> result{-1};
    auto worker = WorkerThread::Start([&] {
        aboutToSend = true;
        result = SendMessage(h, WM_USER + 1);
    });
    ASSERT_TRUE(worker);
    ASSERT_TRUE(SpinUntil([&] { return aboutToSend.load(); }));

    // The 1500 ms join runs out on the clock (moved by a helper, since this thread is blocked):
    // the worker's send cannot be handled while the user-interface thread waits.
    std::thread mover([&] {
        if (SpinUntil([&] { return clock.clock.Waiters() != 0; }))
            clock.clock.Advance(1500);
    });
    EXPECT_FALSE(worker->Join(1500));
    mover.join();
    EXPECT_TRUE(w.received.empty());

    ASSERT_TRUE(RunUntil([&] { return !w.received.empty(); }));
    EXPECT_TRUE(worker->Join(1500));
    EXPECT_EQ(result.load(), 99);
}

TEST(Messages, WindowsWaitWhileAMessageBoxIsOpen) {
    ScopedManualClock c;
    RecordingWindow w;
    const WindowHandle h = w.GetSafeHwnd();
    w.SetTimer(1, 100);
    size_t seenWhileOpen = 0;
    w.reaction = [&](UINT m, WPARAM wp, LPARAM) -> LRESULT {
        if (m != WM_USER + 1 || wp != 0)
            return 0;
        PostMessage(h, WM_USER + 1, 1); // queued before the box opens
        QTimer::singleShot(0, [&] {
            // Inside the box's own loop: a post and two timer ticks.
            PostMessage(h, WM_USER + 1, 2);
            c.clock.Advance(250);
            QTimer::singleShot(0, [&] {
                seenWhileOpen = w.received.size();
                if (QWidget* box = QApplication::activeModalWidget())
                    box->close();
            });
        });
        MessageBox("a real box", MB_OK);
        return 0;
    };
    PostMessage(h, WM_USER + 1, 0);
    ASSERT_TRUE(RunUntil([&] { return w.received.size() >= 4; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(seenWhileOpen, 1u); // only the message that opened the box
    ASSERT_EQ(w.received.size(), 4u);
    EXPECT_EQ(w.received[1].wParam, 1u);
    EXPECT_EQ(w.received[2].wParam, 2u);
    EXPECT_EQ(w.received[3].message, WM_TIMER); // the two ticks arrive as one, after the box
}

TEST(Messages, RegisteredMessagesAndBroadcast) {
    const UINT a = RegisterWindowMessage("Orvix_Test_Activate");
    EXPECT_GE(a, WM_REGISTERED_FIRST);
    EXPECT_LE(a, WM_REGISTERED_LAST);
    EXPECT_EQ(RegisterWindowMessage("orvix_test_ACTIVATE"), a);
    EXPECT_NE(RegisterWindowMessage("Orvix_Test_Other"), a);
    EXPECT_EQ(RegisterWindowMessage(""), 0u);

    // The broadcast reaches every top-level window, not the children.
    static UINT s_id = 0;
    s_id = a;
    struct Activatable : RecordingWindow {
        using RecordingWindow::RecordingWindow;
        int activations = 0;
        LRESULT OnActivate(WPARAM, LPARAM) {
            ++activations;
            return 0;
        }
        const MessageTable* GetMessageTable() const override {
            static const MessageTable table(RecordingWindow::GetMessageTable(),
                                            {OnRegisteredMessage(&s_id, &Activatable::OnActivate)});
            return &table;
        }
    };
    Activatable top1, top2;
    Activatable child(&top1);
    EXPECT_TRUE(PostMessage(HWND_BROADCAST, a));
    ASSERT_TRUE(RunUntil([&] { return top1.activations == 1 && top2.activations == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(child.activations, 0);
    EXPECT_TRUE(child.received.empty());
}

TEST(Messages, TheMainWindowIsAddressedWhileItHasAHandle) {
    auto w = std::make_unique<RecordingWindow>();
    w->DestroyHandle();
    SetMainWindow(w.get()); // named before it runs, as start-up does
    EXPECT_FALSE(GetMainWindowHandle());
    ASSERT_TRUE(w->CreateHandle());
    EXPECT_EQ(GetMainWindowHandle(), w->GetSafeHwnd());
    w->DestroyHandle();
    EXPECT_FALSE(GetMainWindowHandle());
    w.reset();
    SetMainWindow(nullptr);
    RecordingWindow other;
    EXPECT_FALSE(GetMainWindowHandle());
}

} // namespace
