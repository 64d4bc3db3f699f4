#include "common/CImageButton.h"

#include "common/ToolkitAccessible.h"
#include "common/winAuto.h"
#include "core/FailureCodes.h"
#include "core/VekException.h"
#include "platform/ui/ResourceTables.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>

namespace {

constexpr const char* kSource = "common/winWidget";
constexpr HRESULT E_OUTOFMEMORY = failure::kOutOfMemory;
using failure::kInvalidData;
using failure::kResourceNameNotFound;

} // namespace

CImageButton::CImageButton(QWidget* parent) : WindowWidget<QAbstractButton>(parent) {
    InstallToolkitAccessibility();
    // Hover needs the moves while no button is held.
    setMouseTracking(true);
}

CImageButton::~CImageButton() = default;

const MessageTable* CImageButton::GetMessageTable() const {
    static const MessageTable table(Window::GetMessageTable(),
                                    {
                                        OnMessage(WM_MOUSEMOVE, &CImageButton::OnMouseMove),
                                        OnMessage(WM_MOUSELEAVE, &CImageButton::OnMouseLeave),
                                        OnMessage(WM_LBUTTONDOWN, &CImageButton::OnLButtonDown),
                                        OnMessage(WM_SETFOCUS, &CImageButton::OnSetFocus),
                                        OnMessage(WM_KILLFOCUS, &CImageButton::OnKillFocus),
                                        OnMessage(WM_ERASEBKGND, &CImageButton::OnEraseBkgnd),
                                        OnMessage(WM_PAINT, &CImageButton::OnPaint),
                                    });
    return &table;
}

bool CImageButton::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::MouseMove: {
        // The button's own handling first (a held button follows the mouse), then ours.
        const bool handled = QAbstractButton::event(e);
        DispatchWidgetEvent(*this, e);
        return handled;
    }
    case QEvent::MouseButtonPress:
        // Ours first: the press gives the focus, and the focus must know it came from the mouse.
        DispatchWidgetEvent(*this, e);
        return QAbstractButton::event(e);
    case QEvent::FocusIn: {
        // Focus that the keyboard brought shows its outline even when the last loss named no
        // window (the desktop took the focus away and gave it back).
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
            m_bMouseFocus = false;
        return WindowWidget<QAbstractButton>::event(e);
    }
    case QEvent::KeyPress:
        // A key on the focused button is keyboard use: from now on its outline shows.
        if (m_bMouseFocus && hasFocus()) {
            m_bMouseFocus = false;
            update();
        }
        return WindowWidget<QAbstractButton>::event(e);
    default:
        return WindowWidget<QAbstractButton>::event(e);
    }
}

void CImageButton::keyPressEvent(QKeyEvent* e) {
    // Enter presses the focused button, as the space bar does; where no button has the focus the
    // dialog gives Enter to its default command.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && isEnabled()) {
        e->accept();
        click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

void CImageButton::paintEvent(QPaintEvent*) {
    // Reached only while the button has no handle; the guarded owner-draw all the same.
    WindowProc(WM_PAINT, 0, 0);
}

void CImageButton::Create(Window* parent, UINT id) {
    if (!parent || !parent->GetWidget())
        throw new CVekException(E_OUTOFMEMORY, 47, kSource, "CImageButton::Create");
    setParent(parent->GetWidget());
    setText(QString());
    setGeometry(QRect());
    // Not a tab stop, but a click still takes the focus, as a button does.
    setFocusPolicy(Qt::ClickFocus);
    if (!CreateHandle())
        throw new CVekException(E_OUTOFMEMORY, 47, kSource, "CImageButton::Create");
    m_nID = id;
    m_pParentWindow = parent;
    QObject::connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_pParentWindow && m_pParentWindow->GetSafeHwnd())
            m_pParentWindow->SendMessage(WM_COMMAND, MAKEWPARAM(m_nID, BN_CLICKED),
                                         reinterpret_cast<LPARAM>(this));
    });
    show();
    m_size = QSize(0, 0);
    m_bTabStop = (focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
}

void CImageButton::AttachToDialog() {
    CreateHandle();
    setMouseTracking(true);
    m_size = QSize(0, 0);
    m_bTabStop = (focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
}

void CImageButton::EnableKeepingFocus(bool enable) {
    // The window's focus, whether or not the window is active just now.
    if (!enable) {
        const bool focused = window()->focusWidget() == this;
        setEnabled(false);
        m_focusTakenBy = focused ? window()->focusWidget() : nullptr;
        return;
    }
    setEnabled(true);
    if (m_focusTakenBy && window()->focusWidget() == m_focusTakenBy)
        setFocus(Qt::OtherFocusReason);
    m_focusTakenBy = nullptr;
}

void CImageButton::SetRect(const QRect& rect) {
    if (!m_images.Create(rect.width(), rect.height()))
        throw new CVekException(E_OUTOFMEMORY, 69, kSource, "CImageButton::SetRect");
    m_size = rect.size();
    if (!m_bManualLayout)
        setGeometry(rect);
}

void CImageButton::SetSize(QSize size) {
    if (!m_images.Create(size.width(), size.height()))
        throw new CVekException(E_OUTOFMEMORY, 88, kSource, "CImageButton::SetSize");
    m_size = size;
    if (!m_bManualLayout)
        resize(size);
}

void CImageButton::SetSizeCentered(QSize size) {
    const QRect old = geometry();
    const int left = old.left() + (old.width() - size.width()) / 2;
    const int top = old.top() + (old.height() - size.height()) / 2;
    SetRect(QRect(QPoint(left, top), size));
}

int CImageButton::LoadIconInto(int index, ResourceModule, UINT id, const char* function, unsigned loadLine,
                               unsigned refuseLine) {
    const QImage icon = LoadIconImage(id);
    if (icon.isNull()) {
        const HRESULT hr = LoadIconResource(id).isNull() ? kResourceNameNotFound : kInvalidData;
        throw new CVekException(hr, loadLine, kSource, function);
    }
    const int result = m_images.ReplaceIcon(index, icon);
    if (result < 0)
        throw new CVekException(E_OUTOFMEMORY, refuseLine, kSource, function);
    update();
    return result;
}

int CImageButton::AddIcon(ResourceModule module, UINT id) {
    return LoadIconInto(-1, module, id, "CImageButton::AddIcon", 130, 135);
}

int CImageButton::replaceIcon(ResourceModule module, UINT id) {
    return LoadIconInto(0, module, id, "CImageButton::replaceIcon", 150, 155);
}

bool CImageButton::SetIconPos(int x, int y) {
    if (!m_bManualLayout || x >= width() || y >= height())
        return false;
    m_ptIcon = QPoint(x, y);
    update();
    return true;
}

int CImageButton::DrawState(UINT itemState) const {
    if (m_bPressedLook)
        return 2;
    if (itemState & ODS_DISABLED)
        return 3;
    if (itemState & ODS_SELECTED)
        return 2;
    if (m_bHover)
        return 1;
    return 0;
}

void CImageButton::DrawItem(const DRAWITEMSTRUCT& item) {
    const QRect r = item.rcItem;
    const int count = m_bUseImages ? m_images.GetImageCount() : 0;
    if (r.width() <= 0 || r.height() <= 0)
        return;
    const int state = DrawState(item.itemState);
    int icon = state;
    if (state >= count && count != 0)
        icon = count - 1;

    DrawContext dc;
    CAutoAttach<DrawContext, QPainter*> attach(dc, item.hDC);

    // Background.
    if (m_clrBack == kColorNotSet) {
        // The parent paints its own background under the button, shifted to the button's place.
        if (auto* parent = dynamic_cast<Window*>(parentWidget())) {
            item.hDC->save();
            dc.IntersectClipRect(r);
            const QPoint old = dc.SetWindowOrg(mapToParent(QPoint(0, 0)));
            parent->SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(item.hDC), 0);
            dc.SetWindowOrg(old);
            item.hDC->restore();
        }
    } else if (m_bRound) {
        const QColor fill = state == 2 ? m_clrPressed : state == 3 ? m_clrDisabled : m_clrBack;
        const QBrush oldBrush = dc.SelectBrush(fill);
        // With a border to come, the fill is outlined in the border's colour: the border covers
        // that outline exactly, and the smoothed corners then show no trace of the current pen.
        const bool bordered = m_clrBorder != kColorNotSet;
        QPen oldPen;
        if (bordered)
            oldPen = dc.SelectPen(QPen(m_clrBorder, 1));
        dc.RoundRect(r, m_nRadius, m_nRadius);
        if (bordered)
            dc.SelectPen(oldPen);
        dc.SelectBrush(oldBrush);
    } else {
        const QColor fill = state == 2   ? m_clrPressed
                            : state == 3 ? m_clrDisabled
                            : state == 1 ? m_clrHover
                                         : m_clrBack;
        dc.FillSolidRect(r, fill);
    }

    // Icon.
    if (count > 0)
        m_images.Draw(dc, icon, m_ptIcon);

    // Text.
    const QString label = text();
    if (!label.isEmpty()) {
        const QFont oldFont = dc.SelectFont(font());
        QRect tr = r;
        const int pressed = (item.itemState & ODS_SELECTED) ? 2 : 0;
        tr.setLeft(tr.left() + pressed + m_ptText.x());
        tr.setTop(tr.top() + pressed + m_ptText.y());
        QColor color;
        if (m_bCustomTextColor)
            color = m_clrText;
        else if (item.itemState & ODS_DISABLED)
            color = palette().color(QPalette::Disabled, QPalette::ButtonText);
        else
            color = palette().color(QPalette::Active, QPalette::ButtonText);
        dc.SetTextColor(color);
        dc.SetBkMode(TRANSPARENT);
        dc.DrawText(label, &tr,
                    m_bCenterText ? (DT_CENTER | DT_VCENTER | DT_SINGLELINE) : (DT_VCENTER | DT_SINGLELINE));
        dc.SelectFont(oldFont);
    }

    // Focus, only while it came from the keyboard.
    if (m_bTabStop && m_bFocused && !m_bMouseFocus)
        dc.DrawFocusRect(r.adjusted(2, 2, -2, -2));

    // Border.
    if (m_clrBorder != kColorNotSet) {
        const QPen oldPen = dc.SelectPen(QPen(m_clrBorder, 1));
        const QBrush oldBrush = dc.SelectBrush(Qt::NoBrush);
        if (m_bRound)
            dc.RoundRect(r, m_nRadius, m_nRadius);
        else
            dc.Rectangle(r);
        dc.SelectPen(oldPen);
        dc.SelectBrush(oldBrush);
    }
}

void CImageButton::OnPaint() {
    QPainter painter(this);
    DRAWITEMSTRUCT item;
    item.hDC = &painter;
    item.rcItem = rect();
    if (!isEnabled())
        item.itemState |= ODS_DISABLED;
    if (isDown())
        item.itemState |= ODS_SELECTED;
    if (hasFocus())
        item.itemState |= ODS_FOCUS;
    DrawItem(item);
}

void CImageButton::OnMouseMove() {
    if (!m_bHover) {
        // Qt always reports the leave, so no leave notice has to be asked for.
        m_bHover = true;
        update();
    }
}

void CImageButton::OnMouseLeave() {
    if (m_bHover) {
        m_bHover = false;
        update();
    }
}

void CImageButton::OnLButtonDown() {
    m_bMouseFocus = true;
}

void CImageButton::OnSetFocus() {
    m_bFocused = true;
    update();
}

void CImageButton::OnKillFocus() {
    m_bFocused = false;
    // While the focus-out is delivered, the application's focus widget is already the receiver;
    // none means the focus left for no window of ours.
    m_bMouseFocus = QApplication::focusWidget() == nullptr;
    update();
}

LRESULT CImageButton::OnEraseBkgnd(WPARAM, LPARAM) {
    return TRUE;
}
