// The picture control's stop-and-free protocol, the translucent overlay and the sign-out
// confirmation.
#include "ToolkitTestSupport.h"

#include "common/CLayerDlg.h"
#include "common/CPictureEx.h"
#include "common/CPromptDlg.h"
#include "common/ScaleLevel.h"
#include "platform/Seams.h"
#include "platform/time/ManualClock.h"

#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

using namespace toolkit_test;

namespace {

class PictureLayerPrompt : public ::testing::Test {
protected:
    void SetUp() override { InstallTestResources(); }
};

// The thread body waits until it is asked to stop and then counts one run, so a test can tell that
// the thread really ended.
class AnimatedPicture : public CPictureEx {
public:
    using CPictureEx::CPictureEx;
    bool Start() {
        // The loop rechecks m_bStopRequested each time the stop event is set or 10 ms pass.
        return StartAnimationThread([this](AnimationState& state) {
            while (!state.m_bStopRequested)
                state.m_hStopEvent.Wait(10);
            ++runs;
        });
    }
    // Atomic because the animation thread writes it while the test reads it.
    std::atomic<int> runs{0};
};

TEST_F(PictureLayerPrompt, PictureWithoutPicturePaintsNothingAndStopsAtOnce) {
    QWidget host;
    host.resize(100, 100);
    AnimatedPicture picture(&host);
    picture.setGeometry(0, 0, 50, 50);
    picture.AttachToDialog();
    // With no picture set, every pixel of the control renders fully transparent.
    const QImage img = Render(&picture);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            ASSERT_EQ(img.pixelColor(x, y).alpha(), 0);

    // With nothing running, both calls return at once.
    picture.StopAnimation();
    picture.ClearPicture();
    EXPECT_FALSE(picture.m_pAnimState->m_hStopEvent.IsSet()) << "left reset, so an animation can start again";

    ASSERT_TRUE(picture.Start());
    EXPECT_TRUE(picture.m_bAnimating);
    // Stopping requests the end, waits for the thread and resets the state. Afterwards runs is 1,
    // the animating flag and the thread handle are cleared, and the event is reset.
    picture.StopAnimation();
    EXPECT_EQ(picture.runs.load(), 1) << "the thread was told to end and waited for";
    EXPECT_FALSE(picture.m_bAnimating);
    EXPECT_FALSE(picture.m_pAnimState->m_hStopEvent.IsSet());
    EXPECT_EQ(picture.m_hAnimThread, nullptr);

    ASSERT_TRUE(picture.Start());
    // Destroying the handle stops the running thread, so runs reaches 2, and the fill colour reads
    // white afterwards.
    picture.DestroyHandle(); // the window closes: WM_DESTROY stops the animation
    EXPECT_EQ(picture.runs.load(), 2);
    EXPECT_EQ(picture.m_clrFill, QColor(255, 255, 255));
}

// A thread that outlasts the stop wait is abandoned; when it goes on after the control is freed,
// its stop flag and event are still there and still say stop (AddressSanitizer watches the rest).
class StubbornPicture : public CPictureEx {
public:
    using CPictureEx::CPictureEx;
    // The body blocks on gate before it reads its state, so it cannot see a stop until the test
    // opens the gate.
    bool Start(std::shared_future<void> gate, std::shared_ptr<std::promise<bool>> sawStop) {
        return StartAnimationThread([gate, sawStop](AnimationState& state) {
            gate.wait();
            sawStop->set_value(state.m_bStopRequested && state.m_hStopEvent.IsSet());
        });
    }
};

TEST_F(PictureLayerPrompt, AnAbandonedAnimationThreadOutlivesItsControlSafely) {
    ManualClock clock;
    clock.SetAutoAdvance(true); // the 5 s stop wait passes at once
    // Routing the seams' clock to the manual clock lets the stop wait time out with no real delay.
    const ScopedSeams seams([&](Seams& s) { s.clock = &clock; });
    std::promise<void> open;
    auto sawStop = std::make_shared<std::promise<bool>>();
    std::future<bool> result = sawStop->get_future();
    auto picture = std::make_unique<StubbornPicture>();
    ASSERT_TRUE(picture->Start(open.get_future().share(), sawStop));
    picture->StopAnimation(); // the thread waits at its gate: abandoned
    EXPECT_EQ(picture->m_hAnimThread, nullptr);
    EXPECT_FALSE(picture->m_pAnimState->m_bStopRequested) << "a fresh state for the next animation";
    // The control is freed while the thread still waits. The thread reads its state only after the
    // gate opens, so that state has to outlive the control.
    picture.reset();
    open.set_value();
    // The 30-second bound keeps a hung thread from stalling the run. A value of true shows that
    // both the flag and the event still said stop.
    ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(result.get());
}

TEST_F(PictureLayerPrompt, OverlayIsBlackTranslucentOverItsOwnerAndDrawnOncePerSize) {
    SkinTestDialog owner(SKIN_LAYOUT_BANNER, SKIN_CLOSE_WHITE | SKIN_ICON);
    ASSERT_TRUE(owner.Create());
    owner.move(200, 150);
    // The centre pixel is sampled before and after the overlay appears, to measure the darkening.
    const QPoint probe(owner.width() / 2, owner.height() / 2);
    const QColor before = Pixel(RenderWindow(&owner), probe.x(), probe.y());
    CLayerDlg layer;
    ASSERT_TRUE(layer.Create(&owner));
    // A child of the owner, not a window made translucent (which needs a compositor).
    EXPECT_FALSE(layer.isWindow());
    EXPECT_EQ(layer.parentWidget(), &owner);
    EXPECT_TRUE(layer.isVisible());
    EXPECT_EQ(layer.geometry(), QRect(QPoint(0, 0), owner.size()))
        << "the same size, at the owner's top left";
    // A non-empty mask shapes the overlay, and its transparent corner is checked below.
    EXPECT_FALSE(layer.mask().isEmpty());
    EXPECT_EQ(layer.findChildren<QWidget*>().size(), 0);

    // The owner as it now shows: every pixel darkened by black at 114/255, controls included.
    const QImage dimmed = RenderWindow(&owner);
    const QColor after = Pixel(dimmed, probe.x(), probe.y());
    // Each channel should scale by (255 - 114) / 255, so 200 becomes about 110. The tolerance of 2
    // allows for rounding.
    for (auto [was, is] : {std::pair{before.red(), after.red()}, std::pair{before.green(), after.green()},
                           std::pair{before.blue(), after.blue()}})
        EXPECT_NEAR(is, was * (255 - 114) / 255, 2) << Rgb(before) << " -> " << Rgb(after);

    const QImage img = RenderWindow(&layer);
    EXPECT_EQ(Pixel(img, 0, 0).alpha(), 0) << "rounded like the window it covers";
    // The cache key identifies the surface, so the same key after a second render means no new
    // surface was made.
    const qint64 surface = layer.m_memDC.GetBitmap().cacheKey();
    RenderWindow(&layer);
    EXPECT_EQ(layer.m_memDC.GetBitmap().cacheKey(), surface)
        << "a second erase of the same size draws nothing new";
    layer.DestroyWindow();
    owner.DestroyWindow();
}

TEST_F(PictureLayerPrompt, PromptLooksAtEveryScale) {
    // Each DPI is pinned for the loop body, and s is its scale factor; 144, for example, gives
    // 1.5.
    for (int dpi : {96, 120, 144, 192}) {
        ScopedDpi pin(dpi);
        const double s = dpi / 96.0;
        CPromptDlg prompt;
        ASSERT_TRUE(prompt.Create());
        EXPECT_EQ(prompt.windowTitle(), "Sign out");
        EXPECT_EQ(prompt.m_btnOK.text(), "Confirm");
        EXPECT_EQ(prompt.m_btnCancel.text(), "Cancel");
        EXPECT_EQ(prompt.m_captionButtonCount, 1u);
        // Both buttons are tab stops, so the prompt can be answered from the keyboard; each shows
        // the outline of keyboard focus when it has it.
        for (CImageButton* b : {&prompt.m_btnOK, &prompt.m_btnCancel}) {
            EXPECT_TRUE(b->m_bTabStop);
            EXPECT_TRUE(b->focusPolicy() & Qt::TabFocus);
        }

        const int expectedLine[] = {96, 120, 144, 192};
        const int line = prompt.LineY();
        EXPECT_EQ(line, expectedLine[(dpi == 96) ? 0 : (dpi == 120) ? 1 : (dpi == 144) ? 2 : 3]);
        const QImage img = RenderWindow(&prompt);
        // The divider row is sampled 5 pixels in from the left. It must be light blue, with white
        // just above and just below.
        const int x = 5;
        EXPECT_EQ(Pixel(img, x, line), QColor(235, 244, 249)) << dpi;
        EXPECT_EQ(Pixel(img, x, line - 1), QColor(255, 255, 255)) << dpi;
        EXPECT_EQ(Pixel(img, x, line + 1), QColor(255, 255, 255)) << dpi;
        // The grey top band ends at Scaled(40 * s): its last row is grey and the next row white.
        const int band = Scaled(40 * s);
        EXPECT_EQ(Pixel(img, prompt.width() / 2, band - 1), QColor(245, 246, 247)) << dpi;
        EXPECT_EQ(Pixel(img, prompt.width() / 2, band), QColor(255, 255, 255)) << dpi;

        auto* question = prompt.GetDlgItemAs<QLabel>(IDC_PROMPT_TEXT);
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(question->palette().color(QPalette::WindowText), QColor(31, 37, 46));
        // The question uses the dialog font at a log height of 16 scaled.
        EXPECT_EQ(question->font().pixelSize(),
                  FontWithLogHeight(prompt.GetDialogFont(), Scaled(16 * s)).pixelSize());
        // The Confirm button: rounded green with white text.
        const QRect ok = prompt.m_btnOK.geometry();
        // Sampled 4 pixels in from the button's left edge at its vertical centre, clear of the
        // white text.
        EXPECT_EQ(Pixel(img, ok.left() + 4, ok.center().y()), QColor(109, 188, 101)) << dpi;
        prompt.DestroyWindow();
    }
}

TEST_F(PictureLayerPrompt, PromptResults) {
    const struct {
        const char* what;
        // press acts on the open prompt, and result is the code DoModal must return.
        std::function<void(CPromptDlg&)> press;
        int result;
    } cases[] = {
        {"Confirm", [](CPromptDlg& d) { d.m_btnOK.click(); }, IDOK},
        {"Cancel", [](CPromptDlg& d) { d.m_btnCancel.click(); }, IDCANCEL},
        {"caption close", [](CPromptDlg& d) { d.m_captionButtons[0]->click(); }, IDCANCEL},
    };
    for (const auto& c : cases) {
        CPromptDlg prompt;
        // A zero-delay timer fires only once DoModal's loop is running, so the press lands inside
        // the modal dialog.
        QTimer::singleShot(0, [&] { c.press(prompt); });
        EXPECT_EQ(prompt.DoModal(), c.result) << c.what;
    }
}

} // namespace
