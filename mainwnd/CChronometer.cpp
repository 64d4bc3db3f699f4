/*
 * Formats elapsed seconds and drives the elapsed-time label. Start records the platform clock's
 * time and arms a one-second timer. Each tick works out the whole seconds since that start and
 * redraws only when the shown text changes.
 */
#include "mainwnd/CChronometer.h"

#include "platform/time/Clock.h"

QString FormatElapsed(std::int64_t seconds) {
    if (seconds < 0)
        seconds = 0;
    // For example, 90061 seconds is 1 day, hour 1, minute 1 and second 1, which shows as "1 Day
    // 01:01:01".
    const std::int64_t days = seconds / 86400;
    // Hours wrap at 24 because whole days are shown separately.
    const int h = static_cast<int>(seconds / 3600 % 24);
    const int m = static_cast<int>(seconds / 60 % 60);
    const int s = static_cast<int>(seconds % 60);
    const QString clock = QString::asprintf("%02d:%02d:%02d", h, m, s);
    if (days <= 0)
        return clock;
    return QStringLiteral("%1 Day %2").arg(days).arg(clock);
}

CChronometer::CChronometer(QWidget* parent) : WindowWidget<QLabel>(parent) {}

void CChronometer::AttachToDialog() {
    CreateHandle();
}

const MessageTable* CChronometer::GetMessageTable() const {
    static const MessageTable table(Window::GetMessageTable(),
                                    {
                                        OnMessage(WM_TIMER, &CChronometer::OnTimer),
                                    });
    return &table;
}

void CChronometer::ShowElapsed(const QString& text) {
    setText(text);
    // A screen reader reads the time with what it is, since the clock icon beside it says so only
    // to the eye.
    setAccessibleName(QStringLiteral("Elapsed time ") + text);
}

void CChronometer::Start() {
    m_elapsed = 0;
    m_startMs = GetClock().NowMs();
    ShowElapsed(FormatElapsed(0));
    ShowWindow(SW_SHOW);
    SetTimer(TIMER_CHRONOMETER, 1000);
}

LRESULT CChronometer::OnTimer(WPARAM wParam, LPARAM lParam) {
    if (wParam == TIMER_CHRONOMETER) {
        // The count is taken again from the start, not added up per tick, so a late or missed tick
        // does not make it drift.
        m_elapsed = (GetClock().NowMs() - m_startMs) / 1000;
        const QString text = FormatElapsed(m_elapsed);
        if (text != this->text())
            ShowElapsed(text);
    }
    // Every timer id, including this one, is still passed to the default handler.
    return DefWindowProc(WM_TIMER, wParam, lParam);
}
