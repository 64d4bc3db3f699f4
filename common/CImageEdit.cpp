#include "common/CImageEdit.h"

#include "common/DrawContext.h"
#include "common/ScaleLevel.h"
#include "common/ToolkitAccessible.h"
#include "common/winAuto.h"
#include "platform/ui/ResourceTables.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace {
const QColor kCueText(192, 192, 192);
// The edit's own border (WS_BORDER) that the text area is measured from.
constexpr int kBorder = 1;
// The blank line a Qt line edit keeps above its text inside its contents (QLineEdit's private
// vertical margin); the text area's top is set this much higher so the text starts at the top.
constexpr int kQtTextInset = 1;
} // namespace

CImageEdit::CImageEdit(QWidget* parent) : WindowWidget<QLineEdit>(parent) {
    InstallToolkitAccessibility();
    // The frame is ours.
    setFrame(false);
    QObject::connect(this, &QLineEdit::textChanged, this, [this] { OnChange(); });
}

const MessageTable* CImageEdit::GetMessageTable() const {
    static const MessageTable table(Window::GetMessageTable(),
                                    {
                                        OnMessage(WM_ERASEBKGND, &CImageEdit::OnEraseBkgnd),
                                        OnMessage(WM_SETFOCUS, &CImageEdit::OnSetFocus),
                                        OnMessage(WM_KILLFOCUS, &CImageEdit::OnKillFocus),
                                    });
    return &table;
}

void CImageEdit::AttachToDialog() {
    CreateHandle();
    m_bPassword = echoMode() == QLineEdit::Password;
    ApplyLook();
}

void CImageEdit::SetScale(double scaleX) {
    m_nIconGap = Scaled(3 * scaleX);
    const int level = ScaleLevel(scaleX);
    m_nIconSize = level == 2 ? 32 : level == 1 ? 24 : 16;
    OnNcCalcSize();
}

void CImageEdit::SetIcons(UINT normalId, UINT activeId) {
    m_hIcon = LoadIconImage(normalId);
    m_hIconActive = LoadIconImage(activeId);
    update();
}

bool CImageEdit::IsInactiveLook() const {
    return !hasFocus() && m_bShowingCue;
}

CtlBrush CImageEdit::CtlColor(CtlColorDC* pDC, UINT) {
    pDC->SetBkColor(m_clrBack);
    pDC->SetTextColor(m_bShowingCue ? kCueText : m_clrText);
    return m_clrBack;
}

bool CImageEdit::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::Paint:
        // Frame first, then the field's own text drawing (paintEvent); not the table's paint path,
        // which would leave the text out.
        return QLineEdit::event(e);
    case QEvent::Resize:
    case QEvent::FontChange:
        OnNcCalcSize();
        break;
    default:
        break;
    }
    return WindowWidget<QLineEdit>::event(e);
}

void CImageEdit::paintEvent(QPaintEvent* e) {
    OnNcCalcSize();
    ApplyLook();
    {
        QPainter painter(this);
        WindowProc(WM_ERASEBKGND, reinterpret_cast<WPARAM>(&painter), 0);
    }
    QLineEdit::paintEvent(e);
}

void CImageEdit::ApplyLook() {
    // The colours the reflected colour request gives, as the field's palette; the fill is the
    // frame's (drawn by the erase handler), so the field itself paints no background.
    CtlColorDC dc;
    CtlColor(&dc, CTLCOLOR_EDIT);
    QPalette wanted = palette();
    wanted.setColor(QPalette::Text, *dc.m_text);
    wanted.setColor(QPalette::Base, Qt::transparent);
    if (wanted != palette())
        setPalette(wanted);
    // A password field shows its cue as words, not as dots; typed text is always hidden.
    if (m_bPassword) {
        const EchoMode mode = IsInactiveLook() ? QLineEdit::Normal : QLineEdit::Password;
        if (echoMode() != mode)
            setEchoMode(mode);
    }
}

LRESULT CImageEdit::OnEraseBkgnd(WPARAM wParam, LPARAM) {
    DrawContext dc;
    CAutoAttach<DrawContext, QPainter*> attach(dc, reinterpret_cast<QPainter*>(wParam));
    const QRect r = rect();
    const QPen borderPen(m_clrBorder, 1);
    const QPen activePen(m_clrActiveBorder, 1);
    const QPen oldPen = dc.SelectPen(Qt::NoPen);
    const QBrush oldBrush = dc.SelectBrush(m_clrBack);
    const int a = (r.height() - m_nIconSize) / 2;
    const int separatorX = r.left() + 2 * a + m_nIconSize;

    // The fill wipes whatever an earlier look left.
    dc.RoundRect(r, m_nRadius, m_nRadius);
    dc.SelectBrush(Qt::NoBrush);
    if (IsInactiveLook()) {
        dc.SelectPen(borderPen);
        dc.RoundRect(r, m_nRadius, m_nRadius);
        if (m_bShowIcon) {
            dc.DrawIconEx(QPoint(r.left() + a, r.top() + a), m_hIcon, QSize(m_nIconSize, m_nIconSize));
            dc.SelectPen(m_penSeparator);
            dc.MoveTo(separatorX, r.top() + a);
            dc.LineTo(separatorX, r.top() + r.height() - a);
        }
    } else {
        if (m_bGlow) {
            // A child window cannot paint beyond its own rectangle, so the glow ring lies just
            // inside the border instead of around it.
            QPainter* p = dc.GetSafeHdc();
            p->save();
            p->setRenderHint(QPainter::Antialiasing, true);
            p->setPen(m_penGlow);
            const double inset = 1.0 + m_penGlow.widthF() / 2.0;
            p->drawRoundedRect(QRectF(r).adjusted(inset, inset, -inset, -inset), m_nRadius / 2.0 - 1,
                               m_nRadius / 2.0 - 1);
            p->restore();
        }
        dc.SelectPen(m_bGlow ? activePen : m_penGlow);
        dc.RoundRect(r, m_nRadius, m_nRadius);
        if (m_bShowIcon) {
            dc.DrawIconEx(QPoint(r.left() + a, r.top() + a), m_hIconActive, QSize(m_nIconSize, m_nIconSize));
            dc.SelectPen(m_penSeparator);
            dc.MoveTo(separatorX, r.top() + 5);
            dc.LineTo(separatorX, r.top() + r.height() - 5);
        }
    }
    dc.SelectPen(oldPen);
    dc.SelectBrush(oldBrush);
    return TRUE;
}

void CImageEdit::OnSetFocus() {
    if (m_bShowingCue)
        setText(QString());
    ApplyLook();
    update();
}

void CImageEdit::OnKillFocus() {
    // A field left empty shows its cue again; text pasted as the very cue stays counted as the cue.
    if (text().isEmpty()) {
        m_bShowingCue = TRUE;
        setText(m_strCue);
    }
    ApplyLook();
    update();
}

void CImageEdit::OnChange() {
    if (!m_bShowingCue)
        return;
    const QString t = text();
    if (!t.isEmpty() && t != m_strCue)
        m_bShowingCue = FALSE;
    ApplyLook();
    update();
}

QMargins CImageEdit::TextArea() const {
    const int textHeight = QFontMetrics(font()).height();
    const int h = height();
    const int w = width();
    // Measured from the bordered field every time, so repeated recalculations agree.
    const int clientHeight = h - 2 * kBorder;
    const int clientWidth = w - 2 * kBorder;
    const int v = std::max(0, (clientHeight - textHeight) / 2);
    const int dv = (h - clientHeight) / 2;
    const int dh = (w - clientWidth) / 2;
    int left = dh;
    if (m_bShowIcon) {
        const int a = (h - m_nIconSize) / 2;
        left += 3 * a + m_nIconSize;
    } else {
        left += m_nIconGap;
    }
    return QMargins(left, v, m_nIconGap + dv, std::max(0, v - 3));
}

void CImageEdit::OnNcCalcSize() {
    // The toolkit's edit control draws its line at the top of the text area, which the area's
    // top margin v centres; Qt would centre the line once more within the area (3 pixels lower
    // at 96 DPI), so the text goes to the area's top.
    const Qt::Alignment top = (alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignTop;
    if (alignment() != top)
        setAlignment(top);
    QMargins m = TextArea();
    m.setTop(std::max(0, m.top() - kQtTextInset));
    if (textMargins() != m)
        setTextMargins(m);
}
