// The image button's states, colours, icon choice, text offset, focus outline and failure raises,
// and the notice bar's geometry, styles and self-hiding.
#include "ToolkitTestSupport.h"

#include "common/CImageButton.h"
#include "common/CImageButtonAutoOffStyles.h"
#include "common/ScaleLevel.h"
#include "core/VekException.h"
#include "platform/Seams.h"
#include "platform/time/ManualClock.h"
#include "platform/ui/StringTable.h"

#include <QFontMetrics>
#include <QMouseEvent>

#include <gtest/gtest.h>

using namespace toolkit_test;

namespace {

// Four distinct background colours, so one pixel tells which state the button drew; the three icon
// colours belong to the solid icons SetUp registers as 9011 to 9013.
const QColor kBack(10, 20, 30);
const QColor kHover(40, 50, 60);
const QColor kPressed(70, 80, 90);
const QColor kDisabled(100, 110, 120);
const QColor kIconColors[] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255)};

// A parent that paints its own background: blue left of x = 50, yellow from there on.
class PaintingParent : public WindowWidget<QWidget> {
public:
    // CreateHandle gives the parent a window handle so its message table receives WM_ERASEBKGND;
    // the magenta test counts erases to show that buttons with no background reach it.
    PaintingParent() {
        resize(200, 100);
        CreateHandle();
    }
    int erases = 0;

protected:
    // The table is built once and chains to Window's table, so every message other than the erase
    // keeps the base handling.
    const MessageTable* GetMessageTable() const override {
        static const MessageTable table(Window::GetMessageTable(),
                                        {OnMessage(WM_ERASEBKGND, &PaintingParent::OnErase)});
        return &table;
    }
    // wParam carries the QPainter to draw with; the parent paints its two colour bands over its
    // own full width and height.
    LRESULT OnErase(WPARAM wParam, LPARAM) {
        ++erases;
        auto* p = reinterpret_cast<QPainter*>(wParam);
        p->fillRect(0, 0, 50, height(), Qt::blue);
        p->fillRect(50, 0, width() - 50, height(), Qt::yellow);
        return TRUE;
    }
};

class ImageButton : public ::testing::Test {
protected:
    void SetUp() override {
        InstallTestResources();
        // Only 9011 to 9013 get icons; 8999 has none, which the failure cases rely on.
        for (int i = 0; i < 3; ++i)
            AddSolidIcon(9011 + i, kIconColors[i]);
    }

    // A 40 x 30 button at (30, 20) in parent, with the four background colours set.
    std::unique_ptr<CImageButton> MakeButton(PaintingParent& parent) {
        // Created with ID 1234 and placed at (30, 20) in the parent, so pixel (20, 15) lies at the
        // button's middle.
        auto b = std::make_unique<CImageButton>();
        b->Create(&parent, 1234);
        b->SetRect(QRect(30, 20, 40, 30));
        b->m_clrBack = kBack;
        b->m_clrHover = kHover;
        b->m_clrPressed = kPressed;
        b->m_clrDisabled = kDisabled;
        return b;
    }

    struct Look {
        bool pressedLook, disabled, down, hover;
    };
    // Sets the pressed look, enabled state, held state and hover flag directly, without sending
    // any mouse events.
    static void Apply(CImageButton& b, const Look& l) {
        b.m_bPressedLook = l.pressedLook;
        b.setEnabled(!l.disabled);
        b.setDown(l.down);
        b.m_bHover = l.hover;
    }
};

TEST_F(ImageButton, BackgroundAndIconFollowTheState) {
    PaintingParent parent;
    // The table shows the priorities: held beats hover, disabled beats hover, and the pressed look
    // beats disabled; with three icons, normal shows icon 0, hover icon 1, and held, disabled or
    // pressed look icon 2.
    const struct {
        const char* what;
        Look look;
        QColor back;
        int icon; // with three icons
    } cases[] = {
        {"normal", {false, false, false, false}, kBack, 0},
        {"hover", {false, false, false, true}, kHover, 1},
        {"held down", {false, false, true, true}, kPressed, 2},
        {"disabled", {false, true, false, true}, kDisabled, 2},
        {"pressed look", {true, false, false, false}, kPressed, 2},
        {"pressed look beats disabled", {true, true, false, false}, kPressed, 2},
    };
    for (const auto& c : cases) {
        auto plain = MakeButton(parent);
        plain->m_bUseImages = false;
        Apply(*plain, c.look);
        EXPECT_EQ(Pixel(Render(plain.get()), 20, 15), c.back) << c.what;

        auto withIcons = MakeButton(parent);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(withIcons->AddIcon(nullptr, 9011 + i), i);
        Apply(*withIcons, c.look);
        EXPECT_EQ(Pixel(Render(withIcons.get()), 20, 15), kIconColors[c.icon]) << c.what << ": three icons";

        // With a single icon, the icon at index 0 is drawn whatever the state.
        auto oneIcon = MakeButton(parent);
        oneIcon->AddIcon(nullptr, 9012);
        Apply(*oneIcon, c.look);
        EXPECT_EQ(Pixel(Render(oneIcon.get()), 20, 15), kIconColors[1])
            << c.what << ": one icon always shows";
    }
}

TEST_F(ImageButton, MagentaBackgroundLetsTheParentPaintUnderTheButton) {
    PaintingParent parent;
    for (const Look& look : {Look{false, false, false, false}, Look{false, false, false, true},
                             Look{false, false, true, false}, Look{false, true, false, false}}) {
        auto b = MakeButton(parent);
        // kColorNotSet leaves the background unpainted, so the parent's erase shows through under
        // the button.
        b->m_clrBack = kColorNotSet;
        b->m_clrBorder = Qt::black;
        b->AddIcon(nullptr, 9011);
        // Refused because m_bManualLayout is false (see LayoutOperations), so the icon stays at
        // (0, 0).
        b->SetIconPos(100, 100); // refused: the icon stays at (0, 0) and fills the button
        b->m_bUseImages = false;
        Apply(*b, look);
        const QImage img = Render(b.get());
        // The button starts at x = 30 of the parent, so the parent's colour change at 50 lies at 20.
        EXPECT_EQ(Pixel(img, 19, 15), QColor(Qt::blue));
        EXPECT_EQ(Pixel(img, 20, 15), QColor(Qt::yellow));
        EXPECT_EQ(Pixel(img, 0, 15), QColor(Qt::black)) << "the border is still drawn";
    }
    EXPECT_GT(parent.erases, 0);
}

TEST_F(ImageButton, RoundButtonShowsNoHoverColourAndTextMovesOnlyWhenHeld) {
    PaintingParent parent;
    auto b = MakeButton(parent);
    b->m_bRound = true;
    b->m_bUseImages = false;
    b->m_bHover = true;
    // A round button keeps its back colour even with m_bHover set.
    EXPECT_EQ(Pixel(Render(b.get()), 20, 15), kBack);

    // Text boxes: the same colour in every state, so only the text differs.
    auto textBox = [&](const Look& look) {
        auto t = MakeButton(parent);
        t->m_bUseImages = false;
        // Hover and pressed are set to the back colour, so only the white text has red above 200,
        // and box is the text's bounding rectangle.
        t->m_clrHover = t->m_clrPressed = kBack;
        t->setText("X");
        t->m_bCustomTextColor = true;
        t->m_clrText = Qt::white;
        Apply(*t, look);
        const QImage img = Render(t.get());
        QRect box;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (Pixel(img, x, y).red() > 200)
                    box |= QRect(x, y, 1, 1);
        return box;
    };
    const QRect normal = textBox({false, false, false, false});
    ASSERT_FALSE(normal.isEmpty());
    const QRect held = textBox({false, false, true, false});
    // Held, the text is centred in a rectangle 2 pixels smaller and so lands 1 pixel right and
    // down; the pressed look alone does not move it.
    EXPECT_EQ(held.topLeft() - normal.topLeft(), QPoint(1, 1)) << "centred in a rectangle 2 pixels smaller";
    EXPECT_EQ(textBox({true, false, false, false}), normal) << "the pressed look does not move the text";
}

TEST_F(ImageButton, FocusOutlineOnlyForKeyboardFocus) {
    PaintingParent parent;
    auto b = MakeButton(parent);
    b->m_bUseImages = false;
    b->m_bTabStop = true;
    b->setFocusPolicy(Qt::StrongFocus);
    QWidget other(&parent);
    other.setFocusPolicy(Qt::StrongFocus);
    const QImage plain = Render(b.get());
    parent.show();
    QApplication::setActiveWindow(&parent);

    // A mouse press gives the button focus with m_bMouseFocus set, which is what suppresses the
    // outline.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), b->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(b.get(), &press);
    ASSERT_TRUE(b->hasFocus());
    EXPECT_TRUE(b->m_bMouseFocus);
    // Releases the held state so the comparison with plain shows only the focus outline, not the
    // pressed colour.
    b->setDown(false);
    const QImage clicked = Render(b.get());
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x)
            ASSERT_EQ(Pixel(clicked, x, y), Pixel(plain, x, y))
                << "a click shows no focus outline: " << x << "," << y;

    // Focus moving to a sibling inside our window clears m_bMouseFocus, so the later Tab focus
    // draws the outline.
    other.setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(b->m_bFocused);
    EXPECT_FALSE(b->m_bMouseFocus) << "the focus went to a window of ours";
    b->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(b->m_bFocused);
    const QImage focused = Render(b.get());
    int outline = 0;
    // Column x = 2 from y = 2 to height - 3, i.e. 26 rows for a 30-pixel button; a dotted line
    // differs on about half of them, so at least 12 are required.
    for (int y = 2; y < focused.height() - 2; ++y) {
        outline += Pixel(focused, 2, y) != kBack;
        EXPECT_EQ(Pixel(focused, 1, y), kBack) << "the outline lies 2 pixels inside";
    }
    EXPECT_GE(outline, (focused.height() - 4) / 2 - 1) << "a dotted outline";
    parent.hide();
}

TEST_F(ImageButton, HoverFollowsTheMouse) {
    PaintingParent parent;
    auto b = MakeButton(parent);
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), b->mapToGlobal(QPointF(5, 5)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(b.get(), &move);
    EXPECT_TRUE(b->m_bHover);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(b.get(), &leave);
    EXPECT_FALSE(b->m_bHover);
}

TEST_F(ImageButton, LayoutOperations) {
    PaintingParent parent;
    auto b = MakeButton(parent);
    // Each coordinate must lie inside the button: 39 and 29 fit the 40 x 30 button, while 40 or 30
    // is refused and the previous position is kept.
    EXPECT_FALSE(b->SetIconPos(2, 2)) << "only with manual layout";
    b->m_bManualLayout = true;
    EXPECT_TRUE(b->SetIconPos(39, 29));
    EXPECT_EQ(b->m_ptIcon, QPoint(39, 29));
    EXPECT_FALSE(b->SetIconPos(40, 5));
    EXPECT_FALSE(b->SetIconPos(5, 30));
    EXPECT_EQ(b->m_ptIcon, QPoint(39, 29));

    // Under manual layout SetSize leaves the geometry alone and resizes only the image list's
    // cells.
    b->SetSize(QSize(10, 10));
    EXPECT_EQ(b->geometry(), QRect(30, 20, 40, 30)) << "manual layout: only the image list changes";
    EXPECT_EQ(b->m_images.GetCellSize(), QSize(10, 10));
    b->m_bManualLayout = false;
    // Keeps the centre: left = 30 + (40 - 21) / 2 = 39 and top = 20 + (30 - 11) / 2 = 29.
    b->SetSizeCentered(QSize(21, 11));
    EXPECT_EQ(b->geometry(), QRect(39, 29, 21, 11));
    EXPECT_EQ(b->m_size, QSize(21, 11));
}

TEST_F(ImageButton, FailuresRaiseWithTheirLines) {
    PaintingParent parent;
    const struct {
        const char* function;
        unsigned line;
        std::uint32_t code;
        std::function<void(CImageButton&)> act;
    } cases[] = {
        {"CImageButton::Create", 47, 0x8007000E, [](CImageButton& b) { b.Create(nullptr, 1); }},
        {"CImageButton::SetRect", 69, 0x8007000E, [](CImageButton& b) { b.SetRect(QRect(0, 0, -1, 5)); }},
        {"CImageButton::SetSize", 88, 0x8007000E, [](CImageButton& b) { b.SetSize(QSize(5, -1)); }},
        {"CImageButton::AddIcon", 130, 0x80070716, [](CImageButton& b) { b.AddIcon(nullptr, 8999); }},
        {"CImageButton::AddIcon", 135, 0x8007000E, [](CImageButton& b) { b.AddIcon(nullptr, 9011); }},
        {"CImageButton::replaceIcon", 150, 0x80070716, [](CImageButton& b) { b.replaceIcon(nullptr, 8999); }},
        {"CImageButton::replaceIcon", 155, 0x8007000E,
         [](CImageButton& b) {
             // The button is given a rectangle first, so the exception comes from replacing in an
             // empty icon list rather than from sizing.
             b.SetRect(QRect(0, 0, 10, 10));
             b.replaceIcon(nullptr, 9011); // nothing to replace yet
         }},
    };
    for (const auto& c : cases) {
        // A new button for each case, constructed with a parent but never passed through Create.
        CImageButton b(&parent);
        try {
            c.act(b);
            ADD_FAILURE() << c.function << " " << c.line << " raised nothing";
        } catch (CVekException* e) {
            EXPECT_EQ(std::string(e->m_pszFunction), c.function);
            EXPECT_EQ(e->m_nLine, c.line) << c.function;
            EXPECT_EQ(static_cast<std::uint32_t>(e->m_hr), c.code) << c.function << " " << c.line;
            EXPECT_EQ(std::string(e->m_pszFile), "common/winWidget");
            e->Delete();
        }
    }
}

// The notice bar over a 600-pixel wide parent, on a clock the test moves.
class NoticeBar : public ImageButton {
protected:
    // ScopedSeams installs m_clock as the clock for the whole test, so the auto-hide timing moves
    // only with Advance.
    void SetUp() override {
        ImageButton::SetUp();
        m_clockSeam = std::make_unique<ScopedSeams>([this](Seams& s) { s.clock = &m_clock; });
        m_parent.resize(600, 300);
    }
    void TearDown() override {
        // The notice is destroyed while the manual clock is still installed.
        m_notice.reset();
        m_clockSeam.reset();
    }
    CImageButtonAutoOffStyles& Make(double scale) {
        m_notice = std::make_unique<CImageButtonAutoOffStyles>();
        m_notice->Create(&m_parent, 1042);
        // This geometry is only a starting point; ShowNotice recomputes position and size from the
        // text.
        m_notice->setGeometry(115, -8, 260, 30);
        m_notice->setEnabled(false); // as in the login and SMS templates
        m_notice->Initialize(scale, scale);
        return *m_notice;
    }

    ManualClock m_clock;
    std::unique_ptr<ScopedSeams> m_clockSeam;
    PaintingParent m_parent;
    std::unique_ptr<CImageButtonAutoOffStyles> m_notice;
};

TEST_F(NoticeBar, PositionAndWidthFollowTheText) {
    // Expected before Scaled: the bar is cx + 55s wide and 30s high at y = 8s, centred in 600;
    // e.g. at s = 1.5 with cx = 120 it is 202.5 wide at x = 198.75.
    for (const double s : {1.0, 1.25, 1.5, 2.0}) {
        CImageButtonAutoOffStyles& n = Make(s);
        EXPECT_EQ(n.m_parentWidth, 600);
        EXPECT_TRUE(n.isHidden()) << "hidden until a notice is shown";
        const QString text = "Wrong customer ID!";
        n.ShowNotice(text, NOTICE_ERROR);
        const double cx = QFontMetrics(n.m_font).horizontalAdvance(text);
        EXPECT_EQ(n.geometry(),
                  QRect(Scaled(600 - cx - 55 * s) / 2, Scaled(8 * s), Scaled(cx + 55 * s), Scaled(30 * s)))
            << s;
        EXPECT_EQ(n.text(), text);
        EXPECT_TRUE(n.isVisible() || !n.isHidden());
        EXPECT_EQ(n.m_ptIcon, QPoint(Scaled(10 * s), Scaled(6 * s))) << s;
        EXPECT_EQ(n.m_ptText, QPoint(Scaled(40 * s), Scaled(2 * s))) << s;
        const int level = ScaleLevel(s);
        // The icon cell is 20 times a factor taken from ScaleLevel: 1.0 at level 0, 2.0 at level
        // 2, and 1.5 otherwise.
        EXPECT_EQ(n.m_images.GetCellSize().width(), Scaled(20 * (level == 2   ? 2.0
                                                                 : level == 0 ? 1.0
                                                                              : 1.5)))
            << s;
        EXPECT_EQ(n.m_images.GetImageCount(), 1);
    }
}

TEST_F(NoticeBar, StringResourceFormIsWiderAtOneHundredFiftyPercent) {
    CImageButtonAutoOffStyles& n = Make(1.5);
    // From the resource ID the text width is multiplied by the scale as well; with cx = 100 that
    // is 150 + 82.5 against 100 + 82.5 for the text form.
    n.ShowNotice(182u, NOTICE_WARNING); // "Wrong customer ID!"
    const int fromResource = n.width();
    n.ShowNotice(LoadStringResource(182), NOTICE_WARNING);
    const int fromText = n.width();
    const double cx = QFontMetrics(n.m_font).horizontalAdvance(LoadStringResource(182));
    EXPECT_EQ(fromResource, Scaled(cx * 1.5 + 55 * 1.5));
    EXPECT_EQ(fromText, Scaled(cx + 55 * 1.5));
    EXPECT_GT(fromResource, fromText);
}

TEST_F(NoticeBar, StylesColourTheBar) {
    const struct {
        int type;
        QColor back, border, text;
        UINT icon;
    } styles[] = {
        {NOTICE_ERROR, {244, 232, 235}, {242, 161, 154}, {239, 72, 54}, 185},
        {NOTICE_WARNING, {246, 242, 229}, {250, 210, 127}, {255, 170, 0}, 189},
        {NOTICE_INFO, {220, 237, 255}, {122, 186, 255}, {0, 123, 255}, 186},
        {NOTICE_SUCCESS, {231, 244, 239}, {109, 188, 101}, {109, 188, 101}, 188},
    };
    CImageButtonAutoOffStyles& n = Make(1.0);
    for (const auto& st : styles) {
        // Each style sets the back and disabled colours to the same value, so the bar, created
        // disabled, looks identical; its outermost column shows the border.
        n.ShowNotice(QString("Notice"), st.type);
        EXPECT_EQ(n.m_clrBack, st.back);
        EXPECT_EQ(n.m_clrDisabled, st.back);
        EXPECT_EQ(n.m_clrText, st.text);
        EXPECT_TRUE(n.m_bCustomTextColor);
        const QImage img = Render(&n);
        EXPECT_EQ(Pixel(img, n.width() - 3, n.height() / 2), st.back)
            << st.type << ": drawn disabled, same colours";
        EXPECT_EQ(Pixel(img, n.width() - 1, n.height() / 2), st.border) << st.type;
        EXPECT_EQ(n.m_images.GetImage(0),
                  LoadIconImage(st.icon).scaled(20, 20, Qt::IgnoreAspectRatio, Qt::SmoothTransformation))
            << st.type;
    }
    const QColor before = n.m_clrBack;
    // Style numbers outside 0 to 3 are ignored, leaving the previous colours.
    n.SetNoticeStyle(4);
    n.SetNoticeStyle(-1);
    EXPECT_EQ(n.m_clrBack, before) << "values outside 0 to 3 change nothing";
}

TEST_F(NoticeBar, NonErrorNoticesHideAfterFourSeconds) {
    CImageButtonAutoOffStyles& n = Make(1.0);
    n.ShowNotice(QString("Saved"), NOTICE_SUCCESS);
    // A non-error notice hides at exactly 4000 ms, and each new notice restarts the count.
    m_clock.Advance(3999);
    EXPECT_FALSE(n.isHidden());
    m_clock.Advance(1);
    EXPECT_TRUE(n.isHidden());

    n.ShowNotice(QString("Info"), NOTICE_INFO);
    m_clock.Advance(3000);
    n.ShowNotice(QString("Warning"), NOTICE_WARNING);
    m_clock.Advance(3000);
    EXPECT_FALSE(n.isHidden()) << "a new notice starts the count again";
    m_clock.Advance(1000);
    EXPECT_TRUE(n.isHidden());

    n.ShowNotice(QString("Error"), NOTICE_ERROR);
    m_clock.Advance(60000);
    EXPECT_FALSE(n.isHidden()) << "an error stays";

    n.ShowNotice(QString("Info"), NOTICE_INFO);
    m_clock.Advance(1000);
    // An error sets no hide timer of its own, but the info notice's pending timer, 1000 + 3000 ms
    // later, still fires and hides it.
    n.ShowNotice(QString("Error"), NOTICE_ERROR);
    m_clock.Advance(3000);
    EXPECT_TRUE(n.isHidden()) << "the earlier notice's timer still hides the error";
}

} // namespace
