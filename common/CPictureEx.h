#pragma once

// A picture control that shows a frame surface and could run an animation thread rendering into
// it. The program gives it no picture and starts no animation: what it relies on is that the
// control paints from an empty surface (drawing nothing) and stops and frees everything when the
// window closes. The stop protocol waits for a running animation thread at most 5 s.
#include "common/ManualResetEvent.h"
#include "platform/time/WorkerThread.h"
#include "platform/ui/WindowWidget.h"

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QRect>
#include <QSize>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class CPictureEx : public WindowWidget<QLabel> {
public:
    explicit CPictureEx(QWidget* parent = nullptr);
    ~CPictureEx() override;

    // For a control a dialog made from its template: gives it its handle.
    void AttachToDialog();

    void StopAnimation();
    void ClearPicture();

    struct Frame {
        std::shared_ptr<QImage> picture;
    };

    // What the animation thread and the control share: the stop flag and the event that wakes
    // the thread. The thread holds its own reference, so a thread abandoned after the stop wait
    // still finds them when the control is long gone; the next animation gets a fresh pair.
    struct AnimationState {
        std::atomic<bool> m_bStopRequested{false};
        ManualResetEvent m_hStopEvent;
    };

    QRect m_rcSource;
    QSize m_sizeImage{0, 0};
    QColor m_clrFill{255, 255, 255};
    std::atomic<bool> m_bAnimating{false};
    QImage m_hFrameDC;   // the frame to show
    QImage m_hComposeDC; // where frames are composed
    std::shared_ptr<WorkerThread> m_hAnimThread;
    std::shared_ptr<AnimationState> m_pAnimState = std::make_shared<AnimationState>();
    std::shared_ptr<QImage> m_pImage;
    std::vector<Frame> m_frames;
    int m_nCurrentFrame = 0;
    int m_nFrameCount = 0;

protected:
    const MessageTable* GetMessageTable() const override;
    void OnPaint();
    void OnDestroy();

    // Starts the animation thread with work, which must end soon after the state's stop event
    // is set. The work reaches the control's stop flag and event only through the state it is
    // given, never through the control. False when no thread can be started.
    bool StartAnimationThread(std::function<void(AnimationState&)> work);
};
