/*
 * Draws a text link on a QAbstractButton and acts on it. paintEvent hands the painter to OnDraw.
 * On its first call, OnDraw records the parent and may take the parent's font, then picks the font
 * and colour from the hover and visited flags. Every font change clears m_bUnderlineReady, so the
 * underlined copy is rebuilt only when next needed. Mouse clicks arrive through clicked, Enter and
 * space through keyPressEvent; both end in OnClicked, which opens prefix plus address and marks
 * the link visited.
 */
#include "common/CHyperlink.h"

#include "common/DrawContext.h"
#include "common/ToolkitAccessible.h"
#include "platform/desktop/OpenUrl.h"
#include "platform/ui/ScreenDpi.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>

namespace {
constexpr WPARAM VK_RETURN = 0x0D;
constexpr WPARAM VK_SPACE = 0x20;
// The key messages (WM_KEYDOWN up to WM_UNICHAR's predecessor).
constexpr UINT WM_KEYLAST = 0x0109;
// The system's colour for links (the hot-light colour).
const QColor kHotLight(0, 102, 204);
} // namespace

CHyperlink::CHyperlink(QWidget* parent) : WindowWidget<QAbstractButton>(parent) {
    InstallToolkitAccessibility();
    // The application's regular interface font: same face, height and slant, bold when heavier
    // than regular.
    const QFont ui = QApplication::font();
    m_font = QFont(ui.family());
    // pixelSize() is -1 for a font sized in points, so the height then comes from LogHeightOf
    // instead.
    m_font.setPixelSize(ui.pixelSize() > 0 ? ui.pixelSize() : -LogHeightOf(ui));
    m_font.setItalic(ui.italic());
    m_font.setBold(ui.weight() > QFont::Normal);
    m_clrNormal = kHotLight;
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // This covers the mouse; the keyboard path calls OnClicked itself.
    QObject::connect(this, &QAbstractButton::clicked, this, [this] { OnClicked(); });
}

void CHyperlink::AttachToDialog() {
    CreateHandle();
}

// m_pParent is set only by OnDraw, so before the first paint a change is just stored and that
// paint picks it up.
void CHyperlink::InvalidateIfDrawn() {
    if (m_pParent)
        update();
}

void CHyperlink::SetLinkFont(const QString& faceName, int height, bool italic, bool bold) {
    QFont f(faceName.left(31));
    f = FontWithLogHeight(f, height);
    f.setItalic(italic);
    f.setWeight(bold ? QFont::Bold : QFont::Normal);
    m_font = f;
    // Clearing the flag makes the next underlined draw rebuild m_fontUnderline from the new face.
    m_bUnderlineReady = FALSE;
    InvalidateIfDrawn();
}

void CHyperlink::SetLinkFontFace(const QString& faceName) {
    // 20 points at the screen's DPI.
    QFont f(faceName.left(31));
    // At 96 DPI, MulDiv(200, 96, 720) is 26.67, rounded to 27 pixels.
    f.setPixelSize(MulDiv(200, GetScreenDpiY(), 720));
    m_font = f;
    m_bUnderlineReady = FALSE;
    InvalidateIfDrawn();
}

void CHyperlink::CreateUnderlineFont() {
    m_fontUnderline = m_font;
    m_fontUnderline.setUnderline(true);
    m_bUnderlineReady = TRUE;
    InvalidateIfDrawn();
}

void CHyperlink::OnDraw(QPainter* painter, const QRect& rect, UINT) {
    m_pParent = parentWidget();
    // This runs once. While m_bUseParentFont is TRUE, a font set through SetLinkFont before the
    // first draw is replaced here by the parent's.
    if (!m_bFontInit) {
        if (m_bUseParentFont && m_pParent) {
            const QFont pf = m_pParent->font();
            SetLinkFont(pf.family(), LogHeightOf(pf), pf.italic(), pf.weight() > QFont::Normal);
        }
        m_bFontInit = TRUE;
    }
    DrawContext dc;
    dc.Attach(painter);
    QFont font = m_font;
    if (m_bAlwaysUnderlineText || m_bHover) {
        if (!m_bUnderlineReady)
            CreateUnderlineFont();
        font = m_fontUnderline;
    }
    const QFont old = dc.SelectFont(font);
    // Hover wins over visited, and visited over normal.
    dc.SetTextColor(m_bHover ? m_clrHover : m_bVisited ? m_clrVisited : m_clrNormal);
    dc.SetBkMode(TRANSPARENT);
    QRect r = rect;
    UINT format = DT_WORDBREAK;
    // Multi-line text only wraps, so m_nAlignStyle applies to single-line text alone. Single-line
    // text is also centred vertically and cut with an ellipsis when too long.
    if (!m_bMultilineText) {
        format = DT_SINGLELINE | DT_VCENTER | DT_WORD_ELLIPSIS;
        format |= m_nAlignStyle == ALIGN_RIGHT    ? DT_RIGHT
                  : m_nAlignStyle == ALIGN_CENTER ? DT_CENTER
                                                  : DT_LEFT;
    }
    dc.DrawText(text(), &r, format);
    dc.SelectFont(old);
    dc.Detach();
}

QSize CHyperlink::SizeToContent(bool vCenter, bool hCenter) {
    // A 1x1 scratch image supplies a painter, so sizing works before the widget is shown; with
    // DT_CALCRECT, r comes back holding the needed size.
    QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&scratch);
    DrawContext dc;
    dc.Attach(&painter);
    dc.SelectFont(m_font);
    QRect r = rect();
    const UINT format = m_bMultilineText ? (DT_CALCRECT | DT_WORDBREAK) : (DT_CALCRECT | DT_SINGLELINE);
    dc.DrawText(text(), &r, format);
    dc.Detach();
    const QSize size(r.width() + 12, r.height() + 12);

    // Centring keeps the old centre: an old 200x40 box and a 112x32 size give dx 44 and dy 4.
    if (vCenter || hCenter) {
        const QRect old = geometry();
        const int dx = hCenter ? (old.width() - size.width()) / 2 : 0;
        const int dy = vCenter ? (old.height() - size.height()) / 2 : 0;
        setGeometry(QRect(old.topLeft() + QPoint(dx, dy), size));
    } else {
        resize(size);
    }
    return size;
}

bool CHyperlink::PreTranslateMessage(UINT message, WPARAM* key) const {
    // Space is turned into Enter for any key message in the range, so a space key-down also
    // returns true.
    if (message >= WM_KEYDOWN && message <= WM_KEYLAST && *key == VK_SPACE)
        *key = VK_RETURN;
    return message == WM_KEYDOWN && *key == VK_RETURN;
}

void CHyperlink::OnClicked() {
    OpenUrlInBrowser(m_strPrefix + m_strURL);
    m_bVisited = true;
    update();
}

bool CHyperlink::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::Enter:
        m_bHover = true;
        update();
        break;
    case QEvent::Leave:
        m_bHover = false;
        update();
        break;
    default:
        break;
    }
    return WindowWidget<QAbstractButton>::event(e);
}

void CHyperlink::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    UINT state = 0;
    if (isDown())
        state |= 0x0001;
    OnDraw(&painter, rect(), state);
    // The focus rectangle shows only when focus came by Tab or Shift+Tab, as focusInEvent records.
    if (hasFocus() && m_bKeyboardFocus) {
        DrawContext dc;
        dc.Attach(&painter);
        dc.DrawFocusRect(rect());
        dc.Detach();
    }
}

void CHyperlink::keyPressEvent(QKeyEvent* e) {
    // Other keys map to 0 and go straight to the button's own handling.
    WPARAM key = e->key() == Qt::Key_Space                                   ? VK_SPACE
                 : (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) ? VK_RETURN
                                                                             : 0;
    if (key != 0 && PreTranslateMessage(WM_KEYDOWN, &key)) {
        e->accept();
        OnClicked();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

void CHyperlink::keyReleaseEvent(QKeyEvent* e) {
    // The press already acted; the button's own release would click a second time.
    if (e->key() == Qt::Key_Space) {
        e->accept();
        return;
    }
    QAbstractButton::keyReleaseEvent(e);
}

void CHyperlink::focusInEvent(QFocusEvent* e) {
    m_bKeyboardFocus = e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(e);
}
