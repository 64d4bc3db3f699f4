// The skinned dialog base, rendered at the four DPI values: band sizes per layout, the border,
// caption buttons and the one separator of the main window's layout, the per-size cache, dragging.
#include "ToolkitTestSupport.h"

#include "common/ScaleLevel.h"

#include <QMouseEvent>
#include <QTimer>

#include <gtest/gtest.h>

using namespace toolkit_test;

namespace {

// Renders are compared to these exact RGB values. A change to the skin's palette, or any
// antialiasing at a probed point, fails the tests. kBody is the body of layouts 0 and 1, and
// kWhite is the body of the others.
const QColor kGreen(109, 188, 101);
const QColor kBody(245, 250, 255);
const QColor kBorder(212, 223, 235);
const QColor kTitleBand(245, 246, 247);
const QColor kWhite(255, 255, 255);
// Scale factors 1, 1.25, 1.5 and 2, taken as dpi / 96 in each test.
const int kDpis[] = {96, 120, 144, 192};

class SkinDialog : public ::testing::Test {
protected:
    void SetUp() override { InstallTestResources(); }
};

TEST_F(SkinDialog, BandsBodyAndBorderOfEveryLayoutAtEveryScale) {
    struct Layout {
        int layout;
        int style;
    };
    const Layout layouts[] = {{0, 0x1B}, {1, 0x110}, {2, 0x11}, {3, 0}, {4, 0x11}};
    for (int dpi : kDpis) {
        // The override holds until the end of this iteration. The destructor resets it to 0, 0, so
        // every dialog must be created and destroyed inside the loop body.
        ScopedDpi pin(dpi);
        const double s = dpi / 96.0;
        for (const Layout& l : layouts) {
            SkinTestDialog dlg(l.layout, l.style);
            ASSERT_TRUE(dlg.Create());
            const QImage img = RenderWindow(&dlg);
            const int w = img.width();
            const int h = img.height();
            const std::string where = "dpi " + std::to_string(dpi) + " layout " + std::to_string(l.layout);
            // Each layout's band edge is probed on both sides. Layout 0 has a left band 171 * s
            // wide, checked on the middle row. Layout 1 has a top band 101 * s high, and layout 2
            // a title band 40 * s high, both checked at a fixed column. Layouts 3 and 4 have no
            // band and are white throughout.
            switch (l.layout) {
            case 0: {
                const int band = Scaled(171 * s);
                EXPECT_EQ(Pixel(img, band - 1, h / 2), kGreen) << where;
                EXPECT_EQ(Pixel(img, band, h / 2), kBody) << where;
                EXPECT_EQ(Pixel(img, 0, h / 2), kGreen) << where << ": the band covers the border";
                break;
            }
            case 1: {
                const int band = Scaled(101 * s);
                EXPECT_EQ(Pixel(img, w / 3, band - 1), kGreen) << where;
                EXPECT_EQ(Pixel(img, w / 3, band), kBody) << where;
                break;
            }
            case 2: {
                const int band = Scaled(40 * s);
                EXPECT_EQ(Pixel(img, w / 2, band - 1), kTitleBand) << where;
                EXPECT_EQ(Pixel(img, w / 2, band), kWhite) << where;
                break;
            }
            default:
                EXPECT_EQ(Pixel(img, w / 2, h / 2), kWhite) << where;
                EXPECT_EQ(Pixel(img, w / 2, 1), kWhite) << where;
                break;
            }
            // The right column and the bottom row must be kBorder. On layouts 0 and 1 the border
            // is also drawn beside the band.
            EXPECT_EQ(Pixel(img, w - 1, h / 2), kBorder) << where;
            EXPECT_EQ(Pixel(img, w / 2 + 7, h - 1), kBorder) << where;
            EXPECT_EQ(Pixel(img, w - 2, h / 2), l.layout <= 1 ? kBody : kWhite)
                << where << ": a 1-pixel border";
            // RenderWindow leaves everything outside the mask transparent, so alpha 0 at (0, 0)
            // proves that the dialog set a region that cuts the corner.
            EXPECT_EQ(Pixel(img, 0, 0).alpha(), 0) << where << ": the corner lies outside the rounded region";
            dlg.DestroyWindow();
        }
    }
}

TEST_F(SkinDialog, CaptionButtonsAndTheOneSeparatorOfTheMainWindowLayout) {
    for (int dpi : kDpis) {
        ScopedDpi pin(dpi);
        const double s = dpi / 96.0;
        const int level = ScaleLevel(s);
        // The scale level picks the icon size factor: level 0 gives 1.0, level 1 gives 1.2 and
        // level 2 gives 1.5. Per the table further down, 144 DPI is level 1, so the side is 19.
        const double factor = level == 2 ? 1.5 : level == 0 ? 1.0 : 1.2;
        SkinTestDialog dlg(SKIN_LAYOUT_SIDEBAR, SKIN_CLOSE | SKIN_MINIMIZE | SKIN_INFO | SKIN_ICON);
        ASSERT_TRUE(dlg.Create());
        const std::string where = "dpi " + std::to_string(dpi);
        const int w = dlg.width();
        ASSERT_EQ(dlg.m_captionButtonCount, 3u) << where;

        const int side = Scaled(16 * factor);
        // The buttons run right to left. The first sits one side plus 8 * s margin from the right
        // edge, the next 25 * s further left, and the third 40 * s beyond that, in the order
        // close, minimise, info.
        const int first = w - Scaled(8 * s + 16 * factor);
        const int lefts[] = {first, first - Scaled(25 * s), first - Scaled(25 * s) - Scaled(40 * s)};
        const UINT ids[] = {IDCANCEL, ID_SKIN_MINIMIZE, ID_SKIN_INFO};
        for (int i = 0; i < 3; ++i) {
            CImageButton* b = dlg.m_captionButtons[i];
            ASSERT_NE(b, nullptr) << where;
            EXPECT_EQ(b->geometry(), QRect(lefts[i], Scaled(8 * s), side, side)) << where << " button " << i;
            EXPECT_EQ(b->GetDlgCtrlID(), ids[i]) << where;
            EXPECT_EQ(b->m_images.GetImageCount(), 3) << where;
            EXPECT_EQ(b->m_images.GetCellSize(), QSize(side, side)) << where;
        }
        // Four style flags produce only three buttons, so the fourth slot must stay null.
        EXPECT_EQ(dlg.m_captionButtons[3], nullptr);

        // Above the buttons, the body's top rows show exactly one separator, trunc(scale) wide.
        const QImage img = RenderWindow(&dlg);
        // The separator is expected 64 * s from the right edge. At 96 DPI that is column w - 64.
        const int x = Scaled(w - 74 * s + 10 * s);
        std::vector<int> columns;
        // Row 2 lies above the caption buttons, which start at 8 * s. Scanning from just right of
        // the sidebar to just left of the border, the only non-body pixels should be the
        // separator's columns.
        for (int cx = Scaled(171 * s) + 1; cx < w - 1; ++cx)
            if (Pixel(img, cx, 2) != kBody)
                columns.push_back(cx);
        ASSERT_EQ(columns.size(), static_cast<std::size_t>(Scaled(s))) << where;
        EXPECT_EQ(columns.front(), x) << where;
        const QColor sep = Pixel(img, x, 1);
        EXPECT_LT(sep.red(), kBody.red()) << where << " " << Rgb(sep);
        // At 25 * s down the column is body again, which bounds the separator's height.
        EXPECT_EQ(Pixel(img, x, Scaled(25 * s)), kBody) << where << ": the separator is 25 * scale high";
        dlg.DestroyWindow();
    }
}

// If the buttons from the first Create survived DestroyWindow, the second round would find six
// children instead of three.
TEST_F(SkinDialog, ADialogMadeAgainHasOneSetOfCaptionButtons) {
    SkinTestDialog dlg(SKIN_LAYOUT_SIDEBAR, SKIN_CLOSE | SKIN_MINIMIZE | SKIN_INFO | SKIN_ICON);
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(dlg.Create());
        ASSERT_EQ(dlg.m_captionButtonCount, 3u);
        EXPECT_EQ(dlg.findChildren<CImageButton*>().size(), 3) << "round " << round;
        dlg.DestroyWindow();
    }
}

// 120 DPI stays at level 0 and 168 DPI is still level 1. The side is 16 times the level's factor:
// 16, 19 (from 19.2) and 24.
TEST_F(SkinDialog, ScaleLevelPicksTheCaptionButtonSize) {
    const struct {
        int dpi;
        int level;
        int side;
    } cases[] = {{96, 0, 16}, {120, 0, 16}, {144, 1, 19}, {168, 1, 19}, {192, 2, 24}};
    for (const auto& c : cases) {
        ScopedDpi pin(c.dpi);
        SkinTestDialog dlg(SKIN_LAYOUT_BANNER, SKIN_CLOSE_WHITE | SKIN_ICON);
        ASSERT_TRUE(dlg.Create());
        EXPECT_EQ(dlg.ScaleLevelOf(), c.level) << c.dpi;
        // The scale itself follows the DPI exactly. Only the button size is bucketed by level.
        EXPECT_DOUBLE_EQ(dlg.m_scaleX, c.dpi / 96.0);
        ASSERT_EQ(dlg.m_captionButtonCount, 1u);
        EXPECT_EQ(dlg.m_captionButtons[0]->size(), QSize(c.side, c.side)) << c.dpi;
        dlg.DestroyWindow();
    }
}

// With style 0, every interior pixel of row 2 is white, so no caption button or separator is
// painted.
TEST_F(SkinDialog, StyleZeroHasNoCaptionButtons) {
    SkinTestDialog dlg(SKIN_LAYOUT_PLAIN, 0);
    ASSERT_TRUE(dlg.Create());
    EXPECT_EQ(dlg.m_captionButtonCount, 0u);
    const QImage img = RenderWindow(&dlg);
    for (int x = 1; x < img.width() - 1; ++x)
        ASSERT_EQ(Pixel(img, x, 2), kWhite) << x;
    dlg.DestroyWindow();
}

// No ScopedDpi is used here, so Scaled(40) is the title band height at the default scale. onInit
// gives the band a font to draw the title with.
TEST_F(SkinDialog, BackgroundIsRebuiltOnlyWhenTheSizeChanges) {
    SkinTestDialog dlg(SKIN_LAYOUT_TITLED, SKIN_CLOSE);
    dlg.onInit = [](SkinTestDialog& d) { d.m_font = d.GetDialogFont(); };
    ASSERT_TRUE(dlg.Create());
    const QImage before = RenderWindow(&dlg);
    const qint64 cache = dlg.m_memDC.GetBitmap().cacheKey();

    // Setting a new title keeps the cached bitmap, which is shown by its unchanged cacheKey, so
    // the render is identical.
    dlg.setWindowTitle("A much longer title that changes the band");
    const QImage same = RenderWindow(&dlg);
    EXPECT_EQ(dlg.m_memDC.GetBitmap().cacheKey(), cache);
    EXPECT_EQ(same, before) << "a new window text shows only after a size change";

    // A 10-pixel wider window forces a new bitmap of the new size. Its title band now shows the
    // longer text, so the top 40 rows differ.
    dlg.setFixedSize(dlg.width() + 10, dlg.height());
    const QImage after = RenderWindow(&dlg);
    EXPECT_NE(dlg.m_memDC.GetBitmap().cacheKey(), cache);
    EXPECT_EQ(dlg.m_memDC.m_size, dlg.size());
    EXPECT_NE(after.copy(0, 0, before.width(), Scaled(40)), before.copy(0, 0, before.width(), Scaled(40)));
    dlg.DestroyWindow();
}

TEST_F(SkinDialog, AnyFreePointDragsTheWindow) {
    SkinTestDialog dlg(SKIN_LAYOUT_BANNER, SKIN_CLOSE_WHITE);
    ASSERT_TRUE(dlg.Create());
    dlg.move(100, 100);
    const QPoint start = dlg.pos();
    auto send = [&](QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
        QMouseEvent e(type, local, dlg.mapToGlobal(local), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(&dlg, &e);
    };
    // Points are in dialog coordinates. Pressing at (300, 250) and moving to (320, 265) should
    // shift the window by the same (20, 15).
    send(QEvent::MouseButtonPress, QPoint(300, 250), Qt::LeftButton);
    send(QEvent::MouseMove, QPoint(320, 265), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, QPoint(320, 265), Qt::NoButton);
    EXPECT_EQ(dlg.pos(), start + QPoint(20, 15));
    send(QEvent::MouseMove, QPoint(100, 100), Qt::NoButton);
    EXPECT_EQ(dlg.pos(), start + QPoint(20, 15)) << "the drag ends with the release";
    dlg.DestroyWindow();
}

// The timer fires only once DoModal's loop runs, after OnInitDialog. Minimise is clicked first
// because the close click ends the loop, and DoModal then returns IDCANCEL. Capturing d by
// reference is valid because dlg outlives DoModal.
TEST_F(SkinDialog, CloseButtonCancelsAndMinimizeMinimizes) {
    SkinTestDialog dlg(SKIN_LAYOUT_SIDEBAR, SKIN_CLOSE | SKIN_MINIMIZE);
    dlg.onInit = [](SkinTestDialog& d) {
        QTimer::singleShot(0, [&d] {
            d.m_captionButtons[1]->click();
            EXPECT_TRUE(d.windowState() & Qt::WindowMinimized);
            d.m_captionButtons[0]->click();
        });
    };
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

} // namespace
