/*
 * Shows one frame image and owns the stop protocol of an optional animation thread.
 * StartAnimationThread first stops any running thread, then starts a worker that holds its own
 * reference to the shared AnimationState, so the thread never needs the control to stay alive.
 * StopAnimation raises the flag and the event, waits a bounded time, and either resets that state
 * for reuse or hands the next animation a new one. ClearPicture, the destructor and WM_DESTROY all
 * stop the thread before anything else.
 */
#include "common/CPictureEx.h"

#include <QPainter>

namespace {
// How long StopAnimation waits for the thread before abandoning it.
constexpr std::int64_t kStopWaitMs = 5000;
}

CPictureEx::CPictureEx(QWidget* parent) : WindowWidget<QLabel>(parent) {}

CPictureEx::~CPictureEx() {
    ClearPicture();
    m_frames.clear();
}

void CPictureEx::AttachToDialog() {
    CreateHandle();
}

const MessageTable* CPictureEx::GetMessageTable() const {
    static const MessageTable table(Window::GetMessageTable(),
                                    {
                                        OnMessage(WM_PAINT, &CPictureEx::OnPaint),
                                        OnMessage(WM_DESTROY, &CPictureEx::OnDestroy),
                                    });
    return &table;
}

void CPictureEx::OnPaint() {
    // ClearPicture leaves the surface null, so a cleared control paints nothing.
    if (m_hFrameDC.isNull())
        return;
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // A non-empty source rectangle picks part of the surface; otherwise the top-left m_sizeImage
    // area is shown, e.g. 0×0 source and 32×32 size draws QRect(0, 0, 32, 32).
    if (m_rcSource.width() > 0)
        painter.drawImage(QPoint(0, 0), m_hFrameDC, m_rcSource);
    else if (!m_sizeImage.isEmpty())
        painter.drawImage(QPoint(0, 0), m_hFrameDC, QRect(QPoint(0, 0), m_sizeImage));
}

void CPictureEx::OnDestroy() {
    StopAnimation();
}

bool CPictureEx::StartAnimationThread(std::function<void(AnimationState&)> work) {
    StopAnimation();
    // The lambda copies the shared pointer, so the state outlives the control for as long as the
    // thread runs.
    m_hAnimThread = WorkerThread::Start([state = m_pAnimState, work = std::move(work)] { work(*state); });
    m_bAnimating = m_hAnimThread != nullptr;
    return m_bAnimating;
}

void CPictureEx::StopAnimation() {
    m_bAnimating = false;
    // Both are raised before the join, so work that polls the flag and work that waits on the
    // event both see the stop.
    m_pAnimState->m_bStopRequested = true;
    m_pAnimState->m_hStopEvent.Set();
    if (m_hAnimThread) {
        // A thread that does not end in time is abandoned: it keeps the state it was given, set
        // to stop, and the next animation starts with a state of its own.
        const bool ended = m_hAnimThread->Join(kStopWaitMs);
        m_hAnimThread.reset();
        if (!ended) {
            m_pAnimState = std::make_shared<AnimationState>();
            return;
        }
    }
    // Only a state whose thread ended, or that never had one, is rearmed; leaving it set would
    // stop the next thread at once.
    m_pAnimState->m_hStopEvent.Reset();
    m_pAnimState->m_bStopRequested = false;
}

void CPictureEx::ClearPicture() {
    // Stopped first, before the images an animation could render into are released.
    StopAnimation();
    m_pImage.reset();
    for (Frame& f : m_frames)
        f.picture.reset();
    m_frames.clear();
    m_hFrameDC = QImage();
    m_hComposeDC = QImage();
    m_rcSource = QRect();
    m_sizeImage = QSize(0, 0);
    m_nCurrentFrame = 0;
    m_nFrameCount = 0;
    m_clrFill = QColor(255, 255, 255);
}
