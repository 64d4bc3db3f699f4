#pragma once

// The Home page's elapsed-time label (control 1046): Start shows "00:00:00" and counts the
// seconds since then, one tick a second on its own timer 1; the owner stops it by hiding it and
// killing timer 1 (the last text stays).
//
// The count is taken on the platform clock (monotonic), so a change of the system's date or
// time does not move it, and tests drive it with a manual clock.
#include "platform/ui/WindowWidget.h"

#include <QLabel>
#include <QString>

#include <cstdint>

// The chronometer's timer.
constexpr UINT_PTR TIMER_CHRONOMETER = 1;

// Elapsed seconds as the chronometer shows them: "HH:MM:SS" below one day, "D Day HH:MM:SS" from
// one day on ("Day" never plural); a negative span shows as 0.
QString FormatElapsed(std::int64_t seconds);

class CChronometer : public WindowWidget<QLabel> {
public:
    explicit CChronometer(QWidget* parent = nullptr);

    // For the control the dialog made from its template: gives it its handle.
    void AttachToDialog();
    void Start();

    std::int64_t m_elapsed = 0; // seconds shown
    std::int64_t m_startMs = 0; // platform clock at Start

protected:
    const MessageTable* GetMessageTable() const override;
    LRESULT OnTimer(WPARAM wParam, LPARAM lParam);

private:
    void ShowElapsed(const QString& text);
};
