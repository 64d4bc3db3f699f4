// The hand-over of an outcome from a worker thread to its window: posted without text, sent with
// a text that the window copies while the worker waits.
#include "net/OutcomeDelivery.h"

#include "platform/ui/MessageTable.h"
#include "platform/ui/WindowWidget.h"

#include "support/TestEnv.h"
#include <QCoreApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

constexpr UINT WM_RESULT = WM_USER + 2;

class ResultWindow : public WindowWidget<QWidget> {
public:
    struct Received {
        DWORD code;
        bool hadPointer;
        QString text;
    };
    std::vector<Received> received;

    LRESULT OnResult(WPARAM wParam, LPARAM lParam) {
        received.push_back({static_cast<DWORD>(wParam), lParam != 0, OutcomeText(lParam)});
        return 0;
    }

protected:
    const MessageTable* GetMessageTable() const override {
        static const MessageTable table(Window::GetMessageTable(),
                                        {OnMessage(WM_RESULT, &ResultWindow::OnResult)});
        return &table;
    }
};

TEST(OutcomeDeliveryTest, PostedWithoutTextSentWithACopiedText) {
    ResultWindow window;
    ASSERT_TRUE(window.CreateHandle());
    const WindowHandle handle = window.GetSafeHwnd();
    std::atomic<bool> done{false};
    bool postedOk = false, sentOk = false;
    std::thread worker([&] {
        postedOk = DeliverOutcome(handle, WM_RESULT, {403, QString()});
        ServiceOutcome outcome{500, QStringLiteral("1007 Locked out")};
        sentOk = DeliverOutcome(handle, WM_RESULT, outcome);
        // The send has returned, so the window has its own copy by now.
        outcome.text = QStringLiteral("changed by the worker");
        done = true;
    });
    EXPECT_TRUE(RunUntil([&] { return done && window.received.size() == 2; }));
    worker.join();
    EXPECT_TRUE(postedOk);
    EXPECT_TRUE(sentOk);
    ASSERT_EQ(window.received.size(), 2u);
    EXPECT_EQ(window.received[0].code, 403u);
    EXPECT_FALSE(window.received[0].hadPointer);
    EXPECT_EQ(window.received[1].code, 500u);
    EXPECT_EQ(window.received[1].text, "1007 Locked out");
}

TEST(OutcomeDeliveryTest, AWindowThatIsGoneIsNotWaitedFor) {
    ResultWindow window;
    ASSERT_TRUE(window.CreateHandle());
    const WindowHandle handle = window.GetSafeHwnd();
    window.DestroyHandle();
    bool posted = true, sent = true;
    std::thread worker([&] {
        posted = DeliverOutcome(handle, WM_RESULT, {12002, QString()});
        sent = DeliverOutcome(handle, WM_RESULT, {500, QStringLiteral("text")});
    });
    worker.join(); // would hang if the send waited for a window that no longer exists
    EXPECT_FALSE(posted);
    EXPECT_FALSE(sent);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.received.empty());
}

} // namespace
