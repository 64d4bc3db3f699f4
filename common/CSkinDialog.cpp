/*
 * Implements the skinned dialog base. OnInitDialog reads the DPI scales, builds the caption
 * buttons right to left from kCaptionButtons, loads the separator, sets the rounded mask and
 * filters the events of every child widget; event() adds children that arrive later. OnEraseBkgnd
 * copies a cached surface to the painter each time, and PaintCache rebuilds it only when the size
 * changes. Before each direct child paints, the filter sends WM_CTLCOLOR to the dialog and applies
 * the answer to the child's palette. The hit test answers caption everywhere, and the mouse
 * handlers turn that into dragging.
 */
#include "common/CSkinDialog.h"

#include "common/ScaleLevel.h"
#include "common/winAuto.h"
#include "platform/ui/WindowStyles.h"

#include <QAbstractButton>
#include <QChildEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPaintEvent>
#include <QPainter>
#include <QWindow>

namespace {

// Layout colours: the green band, the body, the titled band, its text and the one-pixel border.
const QColor kGreen(109, 188, 101);
const QColor kBody(245, 250, 255);
const QColor kTitleBand(245, 246, 247);
const QColor kTitleText(31, 37, 46);
const QColor kBorder(212, 223, 235);

// One caption button: the style bit that asks for it, its command id, its icons and its accessible
// name.
struct CaptionButton {
    int style;
    UINT id;
    UINT icons[3][3];       // by scale level: normal, hover, pressed
    const char* spokenName; // what a screen reader says for the icon
};

// In the order the buttons are made, from the right edge leftwards.
const CaptionButton kCaptionButtons[] = {
    {SKIN_CLOSE, IDCANCEL, {{138, 139, 140}, {218, 220, 222}, {219, 221, 223}}, "Close"},
    {SKIN_MINIMIZE, ID_SKIN_MINIMIZE, {{132, 133, 134}, {237, 238, 239}, {233, 234, 236}}, "Minimize"},
    {SKIN_INFO, ID_SKIN_INFO, {{156, 157, 158}, {230, 231, 232}, {227, 228, 229}}, "About"},
    {SKIN_CLOSE_WHITE, IDCANCEL, {{250, 260, 270}, {243, 244, 245}, {240, 241, 242}}, "Close"},
};

double CaptionFactor(int level) {
    // Level 0 gives 1.0, level 2 gives 1.5, and level 1 or any other value 1.2.
    return level == 2 ? 1.5 : level == 0 ? 1.0 : 1.2;
}

// The request kind follows the widget's class; anything not an edit, list or button, such as a
// label, asks as static.
UINT ControlColorKind(QWidget* w) {
    if (qobject_cast<QLineEdit*>(w))
        return CTLCOLOR_EDIT;
    if (qobject_cast<QListWidget*>(w))
        return CTLCOLOR_LISTBOX;
    if (qobject_cast<QAbstractButton*>(w))
        return CTLCOLOR_BTN;
    return CTLCOLOR_STATIC;
}

} // namespace

CSkinDialog::CSkinDialog(UINT templateId, int layout, int style, QWidget* parent, ResourceModule module)
    : DialogWindow(templateId, parent), m_style(style), m_hResInst(module), m_layout(layout) {
    // The whole surface is painted from the cache: nothing for Qt to clear first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
}

CSkinDialog::~CSkinDialog() {
    // The dialog owns the caption buttons it made with new through this array.
    for (CImageButton*& b : m_captionButtons) {
        delete b;
        b = nullptr;
    }
}

int CSkinDialog::ScaleLevelOf() const {
    return ScaleLevel(m_scaleX);
}

const MessageTable* CSkinDialog::GetMessageTable() const {
    static const MessageTable table(DialogWindow::GetMessageTable(),
                                    {
                                        OnCommand(ID_SKIN_MINIMIZE, &CSkinDialog::OnMinimize),
                                        OnMessage(WM_ERASEBKGND, &CSkinDialog::OnEraseBkgnd),
                                        OnMessage(WM_CTLCOLOR, &CSkinDialog::OnCtlColorMessage),
                                        OnMessage(WM_NCHITTEST, &CSkinDialog::OnNcHitTest),
                                        OnMessage(WM_NCCALCSIZE, &CSkinDialog::OnNcCalcSize),
                                        OnMessage(WM_NCACTIVATE, &CSkinDialog::OnNcActivate),
                                        OnMessage(WM_NCPAINT, &CSkinDialog::OnNcPaint),
                                        OnMessage(WM_LBUTTONDOWN, &CSkinDialog::OnLButtonDown),
                                        OnMessage(WM_MOUSEMOVE, &CSkinDialog::OnMouseMove),
                                        OnMessage(WM_LBUTTONUP, &CSkinDialog::OnLButtonUp),
                                    });
    return &table;
}

BOOL CSkinDialog::OnInitDialog() {
    DialogWindow::OnInitDialog();

    // 96 DPI is scale 1.0; 144 DPI gives 1.5.
    m_scaleX = GetDeviceCaps(LOGPIXELSX) / 96.0;
    m_scaleY = GetDeviceCaps(LOGPIXELSY) / 96.0;
    const int level = ScaleLevel(m_scaleX);
    const double factor = CaptionFactor(level);
    if (!m_hResInst)
        m_hResInst = GetResourceModule();

    const QRect client = rect();
    const int side = Scaled(16 * factor);
    // With both scales 1.0 and factor 1.0, a 400-wide client puts the first button at x 376, y 8,
    // 16 pixels square.
    const int left = client.left() + client.width() - Scaled(8 * m_scaleX + 16 * factor);
    QRect button(left, client.top() + Scaled(8 * m_scaleY), side, side);

    // A dialog made again (a second DoModal, a Create after DestroyWindow) keeps its controls; the
    // caption buttons of the last time go, so a second set never stacks over the first.
    for (CImageButton*& b : m_captionButtons) {
        delete b;
        b = nullptr;
    }
    // Only buttons whose style bit is set are counted, so they fill the array from slot 0 without
    // gaps; the table has four entries and the array four slots.
    m_captionButtonCount = 0;
    for (const CaptionButton& c : kCaptionButtons) {
        if (!(m_style & c.style))
            continue;
        ++m_captionButtonCount;
        auto* b = new CImageButton;
        m_captionButtons[m_captionButtonCount - 1] = b;
        b->Create(this, c.id);
        // Reachable with Tab as well (the information button is the only way to the main window's
        // About page), with the outline of keyboard focus; named for a screen reader.
        b->setFocusPolicy(Qt::StrongFocus);
        b->m_bTabStop = true;
        b->setAccessibleName(QString::fromLatin1(c.spokenName));
        b->SetRect(button);
        // The icon row is picked by the level, which must be 0, 1 or 2 to index it.
        for (UINT icon : c.icons[level])
            b->AddIcon(m_hResInst, icon);
        // The step is taken after placing the button: at scale 1.0 a sidebar's minimize button at
        // 351 puts the next one at 311, where other layouts put it at 326.
        const int step = (c.style == SKIN_MINIMIZE && m_layout == SKIN_LAYOUT_SIDEBAR)
                             ? Scaled(40 * m_scaleX)
                             : Scaled(25 * m_scaleX);
        button.translate(-step, 0);
    }

    // Tab reaches the caption buttons after the window's own controls, from left to right as
    // they are seen (they were made from the right edge leftwards).
    for (unsigned i = m_captionButtonCount; i > 1; --i)
        QWidget::setTabOrder(m_captionButtons[i - 1], m_captionButtons[i - 2]);

    // A frameless window still minimizes when the desktop is told it may.
    if (m_style & SKIN_MINIMIZE)
        setWindowFlag(Qt::WindowMinimizeButtonHint, true);

    // The separator that PaintCache stretches between caption buttons.
    CImageResource::Load(m_separator, m_hResInst, IDB_SKIN_SEPARATOR, "PNG");

    // The same 6 × 6 rounded outline PaintCache frames through mask().
    m_rgn = RoundRectRegion(client.width(), client.height(), 6, 6);
    if (!m_rgn.isEmpty())
        setMask(m_rgn);

    // Children present now are filtered here; event() adds later ones. Child windows are left out.
    for (QObject* child : children())
        if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow())
            w->installEventFilter(this);
    return TRUE;
}

void CSkinDialog::OnMinimize() {
    ShowWindow(SW_MINIMIZE);
}

LRESULT CSkinDialog::OnEraseBkgnd(WPARAM wParam, LPARAM) {
    // wParam carries the painter of the paint in progress.
    auto* target = reinterpret_cast<QPainter*>(wParam);
    const QRect r = rect();
    const QSize size(r.width(), r.height());
    // The cache is rebuilt only on a size change; when the surface cannot be made nothing is
    // drawn.
    if (m_memDC.m_size != size) {
        m_memDC.Update(target, size);
        if (!m_memDC.m_bValid)
            return TRUE;
        PaintCache(r);
    }
    // The cache is copied on every paint, as the window's pixels are not kept between paints.
    if (m_memDC.m_bValid && target) {
        target->save();
        target->setCompositionMode(QPainter::CompositionMode_Source);
        target->drawImage(r.topLeft(), m_memDC.GetBitmap(), QRect(QPoint(0, 0), size));
        target->restore();
    }
    return TRUE;
}

// Painted in this order: body fill, separators, border frame, then the coloured band, which covers
// the frame where the two meet.
void CSkinDialog::PaintCache(const QRect& r) {
    CMemoryDC& dc = m_memDC;
    const int w = r.width();
    const int h = r.height();
    const int right = r.left() + w;

    if ((m_style & SKIN_ICON) && !m_hIcon.isNull() && m_layout != SKIN_LAYOUT_TITLED)
        dc.DrawIconEx(QPoint(7, 7), m_hIcon, QSize(21, 19));

    switch (m_layout) {
    case SKIN_LAYOUT_SIDEBAR: {
        const int x0 = Scaled(171 * m_scaleX);
        dc.FillSolidRect(QRect(x0, 0, w - x0, h), kBody);
        break;
    }
    case SKIN_LAYOUT_BANNER: {
        const int y0 = Scaled(101 * m_scaleY);
        dc.FillSolidRect(QRect(0, y0, w, h), kBody);
        break;
    }
    case SKIN_LAYOUT_TITLED: {
        const int y0 = Scaled(40 * m_scaleY);
        dc.FillSolidRect(QRect(0, y0, w, h), Qt::white);
        break;
    }
    default:
        dc.FillSolidRect(QRect(0, 0, w, h), Qt::white);
        break;
    }

    if (m_layout == SKIN_LAYOUT_SIDEBAR || m_layout == SKIN_LAYOUT_BANNER) {
        // Separators sit between buttons: the banner puts them at right − 37·i·scaleX, so at scale
        // 1.0 with three buttons on a 400-wide dialog at x 363 and 326; the sidebar skips the
        // first and shifts the rest 10·scaleX right.
        for (unsigned i = 1; i < m_captionButtonCount; ++i) {
            int x;
            if (m_layout == SKIN_LAYOUT_BANNER) {
                x = Scaled(right - 37.0 * i * m_scaleX);
            } else {
                if (i == 1)
                    continue;
                x = Scaled(right - 37.0 * i * m_scaleX + 10 * m_scaleX);
            }
            // The picture is stretched to one scaled pixel wide and 25 scaled pixels tall.
            dc.StretchBlt(QRect(x, 0, Scaled(m_scaleX), Scaled(25 * m_scaleY)), m_separator,
                          m_separator.rect());
        }
    }

    // The mask set in OnInitDialog; an empty one means no border is drawn.
    const QRegion region = mask();
    // A one-pixel ring just inside the rounded outline.
    if (!region.isEmpty())
        dc.FrameRgn(region, kBorder, 1, 1);

    switch (m_layout) {
    case SKIN_LAYOUT_SIDEBAR:
        dc.FillSolidRect(QRect(0, 0, Scaled(171 * m_scaleX), h), kGreen);
        break;
    case SKIN_LAYOUT_BANNER:
        dc.FillSolidRect(QRect(0, 0, w, Scaled(101 * m_scaleY)), kGreen);
        break;
    case SKIN_LAYOUT_TITLED: {
        const int band = Scaled(40 * m_scaleY);
        dc.FillSolidRect(QRect(0, 0, w, band), kTitleBand);
        const QFont old = dc.SelectFont(m_font);
        dc.SetTextColor(kTitleText);
        dc.SetBkMode(TRANSPARENT);
        // A fixed 20-pixel indent; a title too long for the band ends in an ellipsis.
        QRect text(20, 0, w - 20, band);
        dc.DrawText(windowTitle(), &text, DT_SINGLELINE | DT_VCENTER | DT_WORD_ELLIPSIS);
        dc.SelectFont(old);
        break;
    }
    default:
        break;
    }
}

CtlBrush CSkinDialog::OnCtlColor(CtlColorDC* pDC, QWidget* pWnd, UINT nCtlColor) {
    // The dialog's own request gets no brush; a control implementing CtlColorReflector answers for
    // itself.
    if (nCtlColor == CTLCOLOR_DLG)
        return std::nullopt;
    if (auto* own = dynamic_cast<CtlColorReflector*>(pWnd))
        return own->CtlColor(pDC, nCtlColor);
    return std::nullopt;
}

LRESULT CSkinDialog::OnCtlColorMessage(WPARAM wParam, LPARAM) {
    // The request travels by pointer in wParam; the answer is written back into it, not returned.
    auto* request = reinterpret_cast<CtlColorRequest*>(wParam);
    request->brush = OnCtlColor(request->dc, request->control, request->kind);
    return 0;
}

// Sends WM_CTLCOLOR to the dialog, so whatever OnCtlColor a subclass overrides decides the
// control's colours.
void CSkinDialog::AskControlColors(QWidget* control) {
    // Controls that answer for themselves apply their own colours when they paint.
    if (dynamic_cast<CtlColorReflector*>(control) || dynamic_cast<CImageButton*>(control))
        return;
    CtlColorDC dc;
    CtlColorRequest request{&dc, control, ControlColorKind(control), std::nullopt};
    SendMessage(WM_CTLCOLOR, reinterpret_cast<WPARAM>(&request), 0);

    // A control the dialog says nothing about keeps its own colours.
    if (!dc.m_text && !request.brush)
        return;
    // Text colour goes to all three text roles; the brush to both background roles.
    QPalette wanted = control->palette();
    if (dc.m_text) {
        for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            wanted.setColor(role, *dc.m_text);
    }
    if (request.brush) {
        wanted.setColor(QPalette::Window, *request.brush);
        wanted.setColor(QPalette::Base, *request.brush);
    }
    // Only a change is applied: setting the palette asks for another paint.
    if (wanted != control->palette())
        control->setPalette(wanted);
    // Without auto-fill a control would not fill its background with the brush; line edits are
    // left out.
    if (request.brush && !qobject_cast<QLineEdit*>(control) && !control->autoFillBackground())
        control->setAutoFillBackground(true);
}

bool CSkinDialog::event(QEvent* e) {
    // Only once the handle exists; children made before that are covered by OnInitDialog.
    if (e->type() == QEvent::ChildAdded && GetSafeHwnd()) {
        if (auto* w = qobject_cast<QWidget*>(static_cast<QChildEvent*>(e)->child()))
            w->installEventFilter(this);
    }
    return DialogWindow::event(e);
}

bool CSkinDialog::eventFilter(QObject* watched, QEvent* e) {
    // Only direct, non-window children reach AskControlColors.
    if (e->type() == QEvent::Paint && GetSafeHwnd()) {
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && w->parentWidget() == this)
            AskControlColors(w);
    }
    return DialogWindow::eventFilter(watched, e);
}

LRESULT CSkinDialog::OnNcHitTest(WPARAM, LPARAM) {
    // Every point answers caption, so the mouse anywhere outside a child control drags the window.
    return HTCAPTION;
}

LRESULT CSkinDialog::OnNcCalcSize(WPARAM, LPARAM) {
    return 0;
}

LRESULT CSkinDialog::OnNcActivate(WPARAM, LPARAM) {
    return TRUE;
}

LRESULT CSkinDialog::OnNcPaint(WPARAM, LPARAM) {
    return 0;
}

LRESULT CSkinDialog::OnLButtonDown(WPARAM, LPARAM lParam) {
    // The hit test is asked through WM_NCHITTEST rather than by calling OnNcHitTest.
    if (SendMessage(WM_NCHITTEST, 0, lParam) != HTCAPTION)
        return 0;
    // The desktop moves the window where it can; elsewhere (offscreen, some compositors) we do.
    if (QWindow* handle = windowHandle(); handle && handle->startSystemMove())
        return 0;
    m_dragging = true;
    // Offset of the cursor from the window's corner: a press at global (500, 300) on a window at
    // (400, 250) gives (100, 50), so the cursor at (520, 310) moves it to (420, 260).
    m_dragOffset = mapToGlobal(QPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))) - pos();
    return 0;
}

LRESULT CSkinDialog::OnMouseMove(WPARAM, LPARAM lParam) {
    if (m_dragging)
        move(mapToGlobal(QPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))) - m_dragOffset);
    return 0;
}

LRESULT CSkinDialog::OnLButtonUp(WPARAM, LPARAM) {
    // Ends a manual drag; after a system move m_dragging was never set.
    m_dragging = false;
    return 0;
}
