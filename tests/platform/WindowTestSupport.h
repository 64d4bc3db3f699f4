#pragma once

// Small pieces shared by the window-layer tests: a window that records what reaches it, and a
// way to let the user-interface thread run until something has happened.
#include "platform/ui/Messages.h"
#include "platform/ui/WindowWidget.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

struct Received {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Records every WM_USER-range message and WM_TIMER; a test may give a reaction per message.
class RecordingWindow : public WindowWidget<QWidget> {
public:
    explicit RecordingWindow(QWidget* parent = nullptr) : WindowWidget<QWidget>(parent) { CreateHandle(); }

    std::vector<Received> received;
    std::function<LRESULT(UINT, WPARAM, LPARAM)> reaction;

protected:
    const MessageTable* GetMessageTable() const override {
        static const MessageTable table(Window::GetMessageTable(),
                                        {
                                            OnMessage(WM_USER + 1, &RecordingWindow::On),
                                            OnMessage(WM_USER + 2, &RecordingWindow::On2),
                                            OnMessage(WM_TIMER, &RecordingWindow::OnTimer),
                                        });
        return &table;
    }

private:
    LRESULT Record(UINT m, WPARAM w, LPARAM l) {
        received.push_back({m, w, l});
        return reaction ? reaction(m, w, l) : 0;
    }
    LRESULT On(WPARAM w, LPARAM l) { return Record(WM_USER + 1, w, l); }
    LRESULT On2(WPARAM w, LPARAM l) { return Record(WM_USER + 2, w, l); }
    LRESULT OnTimer(WPARAM w, LPARAM l) { return Record(WM_TIMER, w, l); }
};

// Installs a clock for the test's lifetime.
#include "platform/Seams.h"
#include "platform/time/ManualClock.h"
class ScopedManualClock {
public:
    ManualClock clock;
    ScopedSeams seam{[this](Seams& s) { s.clock = &clock; }};
};
