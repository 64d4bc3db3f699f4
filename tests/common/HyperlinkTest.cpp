// The link: the parent's font at the first draw, underline and colour under the mouse, visited
// after a click, the keys that open it, and sizing to its text.
#include "ToolkitTestSupport.h"

#include "common/CHyperlink.h"
#include "platform/desktop/OpenUrl.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

using namespace toolkit_test;

namespace {

// The link's own colour, set on m_clrNormal in SetUp; kHover and kVisited are the colours the
// tests expect it to draw under the mouse and after a click, matched exactly pixel by pixel in
// Ink.
const QColor kNormal(109, 188, 101);
const QColor kHover(0, 0, 255);
const QColor kVisited(128, 0, 128);

class Hyperlink : public ::testing::Test {
protected:
    void SetUp() override {
        InstallTestResources();
        // The hook records each address and returns true instead of opening anything; TearDown
        // clears it so it does not outlive the fixture.
        SetOpenUrlHookForTest([this](const QString& url) {
            m_opened.push_back(url);
            return true;
        });
        QFont parentFont("DejaVu Sans");
        parentFont.setPixelSize(17);
        m_host.setFont(parentFont);
        m_host.resize(400, 200);
        m_link = new CHyperlink(&m_host);
        m_link->setText("Privacy Policy");
        m_link->setGeometry(10, 10, 200, 30);
        m_link->SetURL("example.com/privacy");
        m_link->SetURLPrefix("https://");
        m_link->m_clrNormal = kNormal;
    }
    void TearDown() override { SetOpenUrlHookForTest(nullptr); }

    // Pixels of the text's colour, and the longest horizontal run of them (an underline).
    static std::pair<int, int> Ink(const QImage& img, QColor c) {
        // The run restarts at each row and at each pixel of another colour, so longest is the
        // widest single-row stretch; plain text stays under half its width, while an underline
        // spans nearly all of it.
        int count = 0;
        int longest = 0;
        for (int y = 0; y < img.height(); ++y) {
            int run = 0;
            for (int x = 0; x < img.width(); ++x) {
                const bool ink = Pixel(img, x, y) == c;
                count += ink;
                run = ink ? run + 1 : 0;
                longest = std::max(longest, run);
            }
        }
        return {count, longest};
    }

    QWidget m_host;
    CHyperlink* m_link = nullptr;
    std::vector<QString> m_opened;
};

TEST_F(Hyperlink, FirstDrawTakesTheParentsFont) {
    // The font set before the first draw is thrown away: the first Render copies the host's
    // 17-pixel, non-italic font and sets m_bFontInit, after which SetLinkFont sticks, its -9
    // coming out as a pixel size of 9.
    m_link->SetLinkFont("Liberation Mono", -9, true, true);
    EXPECT_FALSE(m_link->m_bFontInit);
    Render(m_link);
    EXPECT_TRUE(m_link->m_bFontInit);
    EXPECT_EQ(m_link->m_font.family(), m_host.font().family());
    EXPECT_EQ(m_link->m_font.pixelSize(), 17);
    EXPECT_FALSE(m_link->m_font.italic());
    EXPECT_EQ(m_link->m_pParent, &m_host);

    m_link->SetLinkFont("Liberation Mono", -9, false, false);
    Render(m_link);
    EXPECT_EQ(m_link->m_font.pixelSize(), 9) << "only the first draw replaces the font";
}

TEST_F(Hyperlink, ColoursAndUnderline) {
    // Measured after a Render, so m_font already holds the host's font rather than the default
    // one.
    const int textWidth = [&] {
        Render(m_link);
        return QFontMetrics(m_link->m_font).horizontalAdvance(m_link->text());
    }();
    auto [normalInk, normalRun] = Ink(Render(m_link), kNormal);
    EXPECT_GT(normalInk, 20);
    EXPECT_LT(normalRun, textWidth / 2) << "not underlined";

    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(m_link, &enter);
    EXPECT_TRUE(m_link->m_bHover);
    auto [hoverInk, hoverRun] = Ink(Render(m_link), kHover);
    EXPECT_GT(hoverInk, normalInk / 2);
    // Ninety percent of the text width, e.g. at least 135 pixels of unbroken hover colour for
    // 150-pixel text.
    EXPECT_GE(hoverRun, textWidth * 9 / 10) << "underlined under the mouse";

    // The click marks the link visited, but while m_bHover stays set the hover colour is drawn;
    // only after Leave does the visited colour show, with no pixel left in the normal colour.
    m_link->click();
    EXPECT_TRUE(m_link->m_bVisited);
    EXPECT_GT(Ink(Render(m_link), kHover).first, 20) << "the mouse colour wins while it is over the link";
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(m_link, &leave);
    EXPECT_GT(Ink(Render(m_link), kVisited).first, 20);
    EXPECT_EQ(Ink(Render(m_link), kNormal).first, 0);
}

TEST_F(Hyperlink, ClickEnterAndSpaceOpenTheAddressOnce) {
    m_link->click();
    QTest::keyClick(m_link, Qt::Key_Return);
    QTest::keyClick(m_link, Qt::Key_Space);
    // One opening each for click, Return and Space; keyClick sends a press and a release, so Space
    // opening once means the release does nothing.
    ASSERT_EQ(m_opened.size(), 3u) << "the space bar acts on its press only";
    for (const QString& url : m_opened)
        EXPECT_EQ(url, "https://example.com/privacy");
    // PreTranslateMessage rewrites the key-down code in place and returns true.
    WPARAM key = 0x20;
    EXPECT_TRUE(m_link->PreTranslateMessage(WM_KEYDOWN, &key));
    EXPECT_EQ(key, 0x0Du);
}

TEST_F(Hyperlink, SizeToContent) {
    Render(m_link);
    const QFontMetrics fm(m_link->m_font);
    // The text's advance and height plus 12 each, e.g. an advance of 110 and a height of 20 give
    // 122 x 32.
    const QSize want(fm.horizontalAdvance(m_link->text()) + 12, fm.height() + 12);
    EXPECT_EQ(m_link->SizeToContent(), want);
    EXPECT_EQ(m_link->geometry(), QRect(QPoint(10, 10), want)) << "the top-left corner stays";

    m_link->setGeometry(10, 10, 300, 60);
    // Centred in the 300 x 60 box: with 122 x 32 the corner becomes (10 + 89, 10 + 14) = (99, 24).
    m_link->SizeToContent(true, true);
    EXPECT_EQ(m_link->geometry(),
              QRect(QPoint(10 + (300 - want.width()) / 2, 10 + (60 - want.height()) / 2), want));
}

} // namespace
