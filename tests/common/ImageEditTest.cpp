// The image edit box: its two looks, the cue cycle (pasting the cue itself included), the icon and
// separator geometry and the text area.
#include "ToolkitTestSupport.h"

#include "common/CImageEdit.h"

#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <utility>

using namespace toolkit_test;

namespace {

// The tests compare rendered pixels and palette colours with these exactly, so each one has to
// match what CImageEdit paints.
const QColor kInactiveBorder(148, 154, 159);
const QColor kActiveBorder(109, 188, 101);
const QColor kBack(245, 250, 255);
const QColor kSeparator(200, 212, 225);
const QColor kCue(192, 192, 192);
const QColor kText(52, 58, 64);
// Solid icons registered under ids 9021 and 9022 in SetUp, so one sampled pixel tells which of the
// two icons was drawn.
const QColor kIconNormal(255, 0, 0);
const QColor kIconActive(0, 255, 0);

class ImageEdit : public ::testing::Test {
protected:
    // The resources and both icons must exist before SetIcons is called. The edit starts out
    // holding its cue, and a second line edit takes focus, so each test can move focus into and
    // out of the edit.
    void SetUp() override {
        InstallTestResources();
        AddSolidIcon(9021, kIconNormal);
        AddSolidIcon(9022, kIconActive);
        m_host.resize(400, 200);
        m_edit = new CImageEdit(&m_host);
        m_edit->setGeometry(20, 20, 200, 36);
        m_edit->AttachToDialog();
        m_edit->SetScale(1.0);
        m_edit->SetIcons(9021, 9022);
        m_edit->m_strCue = "User name";
        m_edit->setText(m_edit->m_strCue);
        m_other = new QLineEdit(&m_host);
        m_other->setGeometry(20, 100, 100, 20);
        m_host.show();
        // Activating the host window lets setFocus deliver real focus changes to the two fields.
        QApplication::setActiveWindow(&m_host);
        m_other->setFocus();
    }
    void TearDown() override { m_host.hide(); }

    // Renders first because the look, and with it the palette's text colour, is applied only while
    // the field paints.
    QColor TextColour() {
        Render(m_edit); // the look is applied when the field paints
        return m_edit->palette().color(QPalette::Text);
    }
    // Samples the left edge at half height, where the border lies, from a fresh render.
    QColor BorderColour() { return Pixel(Render(m_edit), 0, m_edit->height() / 2); }

    QWidget m_host;
    CImageEdit* m_edit = nullptr;
    QLineEdit* m_other = nullptr;
};

// The cue flag outlives the emptying on focus and clears only when a typed change makes the text
// differ. Leaving an empty field restores both the cue text and the inactive look.
TEST_F(ImageEdit, CueCycleAndLooks) {
    EXPECT_TRUE(m_edit->m_bShowingCue);
    EXPECT_EQ(BorderColour(), kInactiveBorder);
    EXPECT_EQ(TextColour(), kCue);

    m_edit->setFocus();
    EXPECT_EQ(m_edit->text(), "") << "clicking into the field empties it";
    EXPECT_TRUE(m_edit->m_bShowingCue) << "the flag stays until something is typed";
    EXPECT_EQ(BorderColour(), kActiveBorder) << "focused: active look";

    QTest::keyClicks(m_edit, "a");
    EXPECT_FALSE(m_edit->m_bShowingCue);
    EXPECT_EQ(TextColour(), kText);
    // Clearing and then moving focus away leaves the field empty, which is the case that brings
    // the cue back.
    m_edit->clear();
    m_other->setFocus();
    EXPECT_TRUE(m_edit->m_bShowingCue) << "left empty: the cue comes back";
    EXPECT_EQ(m_edit->text(), "User name");
    EXPECT_EQ(BorderColour(), kInactiveBorder);
    EXPECT_EQ(TextColour(), kCue);

    m_edit->setFocus();
    QTest::keyClicks(m_edit, "alice");
    m_other->setFocus();
    EXPECT_FALSE(m_edit->m_bShowingCue);
    EXPECT_EQ(m_edit->text(), "alice");
    EXPECT_EQ(BorderColour(), kActiveBorder) << "unfocused with text: active look";
    EXPECT_EQ(TextColour(), kText);
}

TEST_F(ImageEdit, PastingTheCueKeepsItTheCueTypingItDoesNot) {
    m_edit->setFocus();
    m_edit->insert("User name"); // one change, as a paste
    EXPECT_TRUE(m_edit->m_bShowingCue);
    m_other->setFocus();
    EXPECT_TRUE(m_edit->m_bShowingCue) << "the pasted cue counts as the cue";
    EXPECT_EQ(BorderColour(), kInactiveBorder);
    EXPECT_EQ(TextColour(), kCue);

    m_edit->setFocus();
    // Typing the cue key by key: after "U" alone the text already differs from the cue, so the
    // flag clears and stays cleared even when the whole cue has been typed.
    QTest::keyClicks(m_edit, "User name");
    EXPECT_FALSE(m_edit->m_bShowingCue) << "the first key alone differs from the cue";
    m_other->setFocus();
    EXPECT_EQ(m_edit->text(), "User name");
    EXPECT_EQ(BorderColour(), kActiveBorder);
    EXPECT_EQ(TextColour(), kText);
}

TEST_F(ImageEdit, IconAndSeparatorGeometryOfBothLooks) {
    const int h = m_edit->height();
    // At height 36 with a 16-pixel icon, a = (36 - 16) / 2 = 10 is the gap around the icon, and
    // the separator lies one more gap to its right, at x = 2 * 10 + 16 = 36.
    const int a = (h - 16) / 2;
    const int x = 2 * a + 16;
    QImage img = Render(m_edit);
    EXPECT_EQ(Pixel(img, a, a), kIconNormal);
    EXPECT_EQ(Pixel(img, a + 15, a + 15), kIconNormal);
    EXPECT_EQ(Pixel(img, a - 1, a), kBack) << "equal gaps above and to the left";
    EXPECT_EQ(Pixel(img, a, h - a), kBack) << "and below";
    // In the inactive look the separator spans exactly the icon's rows, y = a to h - a - 1 (10 to
    // 25 at height 36).
    EXPECT_EQ(Pixel(img, x, a), kSeparator);
    EXPECT_EQ(Pixel(img, x, h - a - 1), kSeparator);
    EXPECT_EQ(Pixel(img, x, a - 1), kBack);
    EXPECT_EQ(Pixel(img, x, h - a), kBack);

    m_edit->setFocus();
    img = Render(m_edit);
    EXPECT_EQ(Pixel(img, a, a), kIconActive);
    // In the active look the separator runs from y = 5 to h - 6 (5 to 30), past both ends of the
    // icon.
    EXPECT_EQ(Pixel(img, x, 5), kSeparator);
    EXPECT_EQ(Pixel(img, x, h - 6), kSeparator);
    EXPECT_NE(Pixel(img, x, 4), kSeparator);
    EXPECT_NE(Pixel(img, x, h - 5), kSeparator);

    // Icons that cannot be loaded leave their place empty; the frame and separator still paint.
    m_edit->SetIcons(9991, 9992);
    img = Render(m_edit);
    EXPECT_EQ(Pixel(img, a, a), kBack);
    EXPECT_EQ(Pixel(img, x, 5), kSeparator);
    EXPECT_EQ(BorderColour(), kActiveBorder);
}

TEST_F(ImageEdit, TextAreaLeavesRoomForTheIconOrJustTheGap) {
    const int h = m_edit->height();
    const int t = QFontMetrics(m_edit->font()).height();
    // v centres one text line of height t in the height less the 2-pixel border. The bottom margin
    // is v - 3, never below 0, and the right margin is 3 plus the 1-pixel border.
    const int v = (h - 2 - t) / 2;
    const int a = (h - 16) / 2;
    // The left margin covers the 1-pixel border, three gaps and the 16-pixel icon: 1 + 30 + 16 =
    // 47 at height 36.
    EXPECT_EQ(m_edit->TextArea(), QMargins(1 + 3 * a + 16, v, 3 + 1, std::max(0, v - 3)));
    m_edit->SetScale(1.0);
    EXPECT_EQ(m_edit->TextArea(), QMargins(1 + 3 * a + 16, v, 3 + 1, std::max(0, v - 3)))
        << "recalculating gives the same area";

    CImageEdit plain(&m_host);
    plain.setGeometry(20, 140, 200, 36);
    // Turning the icon off before AttachToDialog makes the text area start one border plus one
    // m_nIconGap in.
    plain.m_bShowIcon = FALSE;
    plain.AttachToDialog();
    const QImage img = Render(&plain);
    EXPECT_EQ(plain.TextArea().left(), 1 + plain.m_nIconGap);
    // Scans the column where the separator would be. a comes from the main edit, which has the
    // same height, so x = 36.
    for (int y = 6; y < 30; ++y)
        ASSERT_EQ(Pixel(img, 2 * a + 16, y), kBack) << "no separator without an icon, y " << y;
}

// The rows a text's glyphs cover inside the text area (dark pixels only: border, icons and glow
// are light or coloured).
std::pair<int, int> InkRows(const QImage& img, const QMargins& area) {
    // Both rows start at -1, so an image with no dark pixel returns {-1, -1}.
    int first = -1, last = -1;
    // The first and last rows are skipped because the frame lies there, and only columns between
    // the area's left and right margins are searched.
    for (int y = 1; y < img.height() - 1; ++y)
        for (int x = area.left(); x < img.width() - area.right(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.red() < 128 && c.green() < 128 && c.blue() < 128) {
                if (first < 0)
                    first = y;
                last = y;
                // One dark pixel is enough to mark a row, so the rest of that row is skipped.
                break;
            }
        }
    return {first, last};
}

TEST_F(ImageEdit, TextLineStartsAtTheTopOfTheTextArea) {
    // Each smaller height shrinks v. The bottom margin can then reach its floor of 0, so the text
    // area is checked at several heights.
    for (int height : {36, 24, 19}) {
        SCOPED_TRACE(height);
        m_edit->resize(200, height);
        m_edit->setText("HEH");
        // Clearing the cue flag makes the text paint in the dark text colour, which InkRows can
        // find.
        m_edit->m_bShowingCue = FALSE;
        const QImage img = Render(m_edit);
        // Where the toolkit draws it: the line's top at the area's top, so the baseline one
        // ascent below.
        const QMargins area = m_edit->TextArea();
        QImage reference(m_edit->size(), QImage::Format_ARGB32);
        reference.fill(Qt::white);
        {
            QPainter p(&reference);
            p.setFont(m_edit->font());
            p.setPen(Qt::black);
            // The reference text starts 2 pixels inside the area's left edge, with its baseline
            // one ascent below the area's top.
            p.drawText(QPoint(area.left() + 2, area.top() + QFontMetrics(m_edit->font()).ascent()), "HEH");
        }
        const auto expected = InkRows(reference, area);
        ASSERT_GE(expected.first, 0);
        // Only the first and last inked rows are compared, so this checks the vertical placement
        // and not the horizontal one.
        EXPECT_EQ(InkRows(img, area), expected);
    }
}

TEST_F(ImageEdit, PasswordCueReadsAsWordsTypedPasswordDoesNot) {
    CImageEdit password(&m_host);
    password.setGeometry(20, 140, 200, 36);
    password.setEchoMode(QLineEdit::Password);
    password.AttachToDialog();
    password.m_strCue = "Password";
    password.setText(password.m_strCue);
    password.show();
    // While the cue shows, the field echoes normally so the cue reads as words.
    EXPECT_EQ(password.echoMode(), QLineEdit::Normal);
    password.setFocus();
    ASSERT_TRUE(password.hasFocus());
    EXPECT_EQ(password.echoMode(), QLineEdit::Password) << "while focused the field hides what is typed";
    QTest::keyClicks(&password, "secret");
    m_other->setFocus();
    // Once real text has been typed, losing focus keeps password echo: only the cue is ever shown
    // plainly.
    EXPECT_EQ(password.echoMode(), QLineEdit::Password);
    EXPECT_EQ(password.text(), "secret");
}

} // namespace
