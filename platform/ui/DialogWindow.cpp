/*
 * Builds a Qt dialog from a DialogTemplate and turns its controls' signals into WM_COMMAND
 * messages through WindowProc. CreateFromTemplate sets flags, font, size and position from dialog
 * units, creates the controls once, registers their ids and sends WM_INITDIALOG. DoModal runs a
 * nested QEventLoop that EndDialog or the destructor exits, tracking open runs in g_modalRuns;
 * Create shows the dialog modelessly. Qt's accept, reject and the Enter and Escape keys become the
 * same IDOK and IDCANCEL commands, so a subclass's message table sees one path.
 */
#include "platform/ui/DialogWindow.h"

#include "platform/ui/ScreenDpi.h"
#include "platform/ui/WindowRegistry.h"
#include "platform/ui/WindowStyles.h"

#include <algorithm>
#include <vector>

#include <QCheckBox>
#include <QEventLoop>
#include <QFontDatabase>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>

namespace {

// The template font "MS Shell Dlg" is the system's dialog font; here the installed sans font
// with the same metrics class stands in for it.
QString FontFamily(const char16_t* name) {
    // A null name counts as empty and takes the default family.
    const QString wanted = name ? QString::fromUtf16(name) : QString();
    // Any other name is used as given, whether installed or not.
    if (!wanted.isEmpty() && wanted.compare(u"MS Shell Dlg", Qt::CaseInsensitive) != 0 &&
        wanted.compare(u"MS Shell Dlg 2", Qt::CaseInsensitive) != 0)
        return wanted;
    const QStringList families = QFontDatabase::families();
    // Liberation Sans when installed; otherwise DejaVu Sans is returned without checking that it
    // exists.
    if (families.contains(u"Liberation Sans"_qs))
        return u"Liberation Sans"_qs;
    return u"DejaVu Sans"_qs;
}

Qt::Alignment StaticAlignment(DWORD style) {
    Qt::Alignment vertical = (style & SS_CENTERIMAGE) ? Qt::AlignVCenter : Qt::AlignTop;
    // Only the type bits are compared, so any type other than SS_CENTER and SS_RIGHT, such as
    // SS_BITMAP, aligns left.
    switch (style & SS_TYPEMASK) {
    case SS_CENTER:
        return Qt::AlignHCenter | vertical;
    case SS_RIGHT:
        return Qt::AlignRight | vertical;
    default:
        return Qt::AlignLeft | vertical;
    }
}

} // namespace

DialogWindow::DialogWindow(UINT templateId, QWidget* parent)
    : WindowWidget<QDialog>(parent), m_templateId(templateId) {}

DialogWindow::~DialogWindow() {
    // Ends a modal run in progress so DoModal's stack frame can return; DoModal then sees through
    // its QPointer that the dialog is gone.
    if (m_loop)
        m_loop->exit(0);
}

const MessageTable* DialogWindow::GetMessageTable() const {
    // Built once on the first call and shared by every instance; it chains to the base table and
    // routes IDOK and IDCANCEL commands to the virtual OnOK and OnCancel.
    static const MessageTable table(Window::GetMessageTable(),
                                    {
                                        OnMessage(WM_INITDIALOG, &DialogWindow::OnInitDialogMessage),
                                        OnCommand(IDOK, &DialogWindow::OnOK),
                                        OnCommand(IDCANCEL, &DialogWindow::OnCancel),
                                    });
    return &table;
}

LRESULT DialogWindow::OnInitDialogMessage(WPARAM, LPARAM) {
    return OnInitDialog();
}

BOOL DialogWindow::OnInitDialog() {
    return TRUE;
}

void DialogWindow::OnOK() {
    EndDialog(IDOK);
}

void DialogWindow::OnCancel() {
    EndDialog(IDCANCEL);
}

int DialogWindow::GetDeviceCaps(int index) const {
    // Only the two pixel-density indices are answered; every other index gives 0.
    if (index == LOGPIXELSX)
        return GetScreenDpiX();
    if (index == LOGPIXELSY)
        return GetScreenDpiY();
    return 0;
}

QRect DialogWindow::MapDialogRect(const DialogRect& r) const {
    // With MulDiv rounding and base units of, say, 6 by 13, the rectangle 10,8,50,14 maps to
    // 15,13,75,23 (14 times 13 over 8 is 22.75).
    const QSize base = DialogBaseUnits(GetScreenDpiX(), GetScreenDpiY());
    return QRect(MulDiv(r.x, base.width(), 4), MulDiv(r.y, base.height(), 8), MulDiv(r.cx, base.width(), 4),
                 MulDiv(r.cy, base.height(), 8));
}

QWidget* DialogWindow::CreateControl(const DialogItem& item) {
    const QString text = item.text ? QString::fromUtf16(item.text) : QString();
    switch (item.kind) {
    case ControlKind::Button:
        // Push, default push and owner-drawn types all fall to the push button branch.
        switch (item.style & BS_TYPEMASK) {
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
            return new QCheckBox(text);
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON:
            return new QRadioButton(text);
        case BS_GROUPBOX:
            return new QGroupBox(text);
        default: {
            auto* b = new QPushButton(text);
            // The dialog decides what Enter does (the default command), not the focused button.
            b->setAutoDefault(false);
            return b;
        }
        }
    case ControlKind::Edit: {
        auto* e = new QLineEdit(text);
        e->setReadOnly(item.style & ES_READONLY);
        if (item.style & ES_NUMBER)
            e->setValidator(new QRegularExpressionValidator(QRegularExpression(u"[0-9]*"_qs), e));
        // A style carrying both bits matches neither comparison and aligns left.
        const DWORD align = item.style & (ES_CENTER | ES_RIGHT);
        e->setAlignment((align == ES_CENTER  ? Qt::AlignHCenter
                         : align == ES_RIGHT ? Qt::AlignRight
                                             : Qt::AlignLeft) |
                        Qt::AlignVCenter);
        return e;
    }
    case ControlKind::Static: {
        auto* l = new QLabel(text);
        l->setAlignment(StaticAlignment(item.style));
        l->setWordWrap(true);
        return l;
    }
    case ControlKind::Picture:
        // Starts empty; the window sets the image.
        return new QLabel;
    case ControlKind::ListBox: {
        auto* l = new QListWidget;
        // A scroll bar appears only when its style bit is set, and then only as needed.
        l->setVerticalScrollBarPolicy((item.style & WS_VSCROLL) ? Qt::ScrollBarAsNeeded
                                                                : Qt::ScrollBarAlwaysOff);
        l->setHorizontalScrollBarPolicy((item.style & WS_HSCROLL) ? Qt::ScrollBarAsNeeded
                                                                  : Qt::ScrollBarAlwaysOff);
        l->setSortingEnabled(item.style & LBS_SORT);
        return l;
    }
    case ControlKind::GroupBox:
        return new QGroupBox(text);
    case ControlKind::Custom:
        // An empty placeholder widget.
        return new QWidget;
    }
    return new QWidget;
}

void DialogWindow::ConnectControl(QWidget* control, UINT id) {
    // The control's address travels as lParam, in the place of a control handle.
    const LPARAM from = reinterpret_cast<LPARAM>(control);
    auto command = [this, id, from](UINT code) {
        // Commands stop once the handle is destroyed; the connections use the dialog as context,
        // so they end with it.
        if (GetSafeHwnd())
            WindowProc(WM_COMMAND, MAKEWPARAM(id, code), from);
    };
    // Check boxes, radio buttons and push buttons all report BN_CLICKED; clicked is not emitted by
    // setChecked.
    if (auto* b = qobject_cast<QAbstractButton*>(control)) {
        QObject::connect(b, &QAbstractButton::clicked, this, [command] { command(BN_CLICKED); });
    } else if (auto* e = qobject_cast<QLineEdit*>(control)) {
        // textChanged also fires for setText, so EN_CHANGE reaches the table for changes made by
        // code.
        QObject::connect(e, &QLineEdit::textChanged, this, [command] { command(EN_CHANGE); });
    } else if (auto* l = qobject_cast<QListWidget*>(control)) {
        // Also fires for setCurrentRow and when the list is cleared.
        QObject::connect(l, &QListWidget::currentRowChanged, this, [command] { command(LBN_SELCHANGE); });
    }
}

bool DialogWindow::CreateFromTemplate(QWidget* parent) {
    // Looked up on each creation; a missing template fails before any window state changes.
    m_template = FindDialogTemplate(m_templateId);
    if (!m_template)
        return false;
    if (parent && parent != parentWidget())
        setParent(parent, windowFlags());

    Qt::WindowFlags flags = Qt::Dialog;
    if (!(m_template->style & WS_CAPTION))
        flags |= Qt::FramelessWindowHint;
    if (m_template->exStyle & WS_EX_TOOLWINDOW)
        flags |= Qt::Tool;
    if (m_template->exStyle & WS_EX_TOPMOST)
        flags |= Qt::WindowStaysOnTopHint;
    // setWindowFlags replaces all flags and hides a visible window, so it runs before show.
    setWindowFlags(flags);
    if (m_template->caption)
        setWindowTitle(QString::fromUtf16(m_template->caption));

    m_font = QFont(FontFamily(m_template->fontName));
    // Pixel size is points times DPI over 72: 8 points at 96 DPI gives MulDiv(8, 96, 72) = 11;
    // zero or negative points count as 8.
    m_font.setPixelSize(MulDiv(m_template->fontPoints > 0 ? m_template->fontPoints : 8, GetScreenDpiY(), 72));
    setFont(m_font);

    if (!CreateHandle())
        return false;

    const QRect frame = MapDialogRect(m_template->rect);
    // Fixed, so the user cannot resize the dialog.
    setFixedSize(frame.size());
    QPoint origin = frame.topLeft();
    if (m_template->style & DS_CENTER) {
        // Centers on the parent's top-level window, else the primary screen's available area, else
        // a frame-sized area at the origin.
        const QRect area = parentWidget() ? parentWidget()->window()->geometry()
                           : QGuiApplication::primaryScreen()
                               ? QGuiApplication::primaryScreen()->availableGeometry()
                               : QRect(0, 0, frame.width(), frame.height());
        origin = area.center() - QPoint(frame.width() / 2, frame.height() / 2);
    } else if (parentWidget()) {
        // Without DS_CENTER the template position is taken relative to the parent's top-left
        // corner.
        origin += parentWidget()->mapToGlobal(QPoint(0, 0));
    }
    move(origin);

    // Controls survive DestroyHandle, so running the same dialog again reuses them with their
    // contents.
    if (!m_controlsMade) {
        for (const DialogItem& item : m_template->items) {
            QWidget* c = CreateControl(item);
            if (!c)
                continue;
            c->setParent(this);
            c->setGeometry(MapDialogRect(item.rect));
            c->setFont(m_font);
            c->setEnabled(!(item.style & WS_DISABLED));
            c->setVisible(!(item.style & NOT_VISIBLE));
            // The template's password style holds for a window's own edit controls too, so a
            // password field hides what is typed whoever made it.
            if (auto* e = qobject_cast<QLineEdit*>(c); e && (item.style & ES_PASSWORD))
                e->setEchoMode(QLineEdit::Password);
            // Without WS_TABSTOP an edit still takes focus on a click; other controls take none.
            if (!(item.style & WS_TABSTOP))
                c->setFocusPolicy(qobject_cast<QLineEdit*>(c) ? Qt::ClickFocus : Qt::NoFocus);
            // The first control with an id wins; later duplicates are still created and connected
            // but GetDlgItem never finds them.
            if (m_controls.find(item.id) == m_controls.end())
                m_controls[item.id] = c;
            ConnectControl(c, item.id);
        }
        m_controlsMade = true;
    }
    std::vector<UINT> ids;
    for (const auto& [id, c] : m_controls)
        ids.push_back(id);
    window_registry::SetControls(GetSafeHwnd(), std::move(ids));

    // Sent after the controls exist so OnInitDialog can fill them; it may already end or destroy
    // the dialog.
    WindowProc(WM_INITDIALOG, 0, 0);
    // False when initialisation destroyed the handle.
    return GetSafeHwnd() ? true : false;
}

namespace {
// The modal runs now open, innermost last.
std::vector<const DialogWindow*> g_modalRuns;
} // namespace

bool IsOtherModalDialogOpen(const DialogWindow* self) {
    // False when no modal run is open.
    return !g_modalRuns.empty() && g_modalRuns.back() != self;
}

INT_PTR DialogWindow::DoModal() {
    // Reset so the same dialog can be run more than once.
    m_endCode = 0;
    m_ended = false;
    if (!CreateFromTemplate(parentWidget()))
        return -1;
    // OnInitDialog may already have called EndDialog; then no loop runs and its code is returned.
    if (!m_ended) {
        setWindowModality(Qt::ApplicationModal);
        show();
        QEventLoop loop;
        m_loop = &loop;
        const QPointer<DialogWindow> alive(this);
        g_modalRuns.push_back(this);
        // Checked again because show can run code that ends the dialog before the loop starts.
        if (!m_ended)
            loop.exec(QEventLoop::DialogExec);
        // Runs end innermost first; a dialog deleted during its run is taken out all the same.
        if (const auto run = std::find(g_modalRuns.begin(), g_modalRuns.end(), this);
            run != g_modalRuns.end())
            g_modalRuns.erase(run);
        if (!alive)
            return 0; // deleted during its own run: its destructor ended the loop
        m_loop = nullptr;
    }
    hide();
    // Only the handle goes; the controls stay for a later run.
    DestroyHandle();
    // The code passed to EndDialog, or 0 when the loop ended some other way.
    return m_endCode;
}

bool DialogWindow::Create(QWidget* parent) {
    m_endCode = 0;
    m_ended = false;
    // Modeless; nothing is shown when the template is missing or the handle cannot be made.
    if (!CreateFromTemplate(parent))
        return false;
    show();
    return true;
}

void DialogWindow::DestroyWindow() {
    hide();
    DestroyHandle();
}

void DialogWindow::EndDialog(int result) {
    // The flag lets a DoModal that has not yet entered its loop skip it; DoModal returns
    // m_endCode, not the loop's result.
    m_endCode = result;
    m_ended = true;
    hide();
    if (m_loop)
        m_loop->exit(result);
}

QWidget* DialogWindow::GetDlgItem(UINT id) const {
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

// Linear search; 0 for a widget that is not a registered control.
UINT DialogWindow::GetDlgCtrlID(const QWidget* control) const {
    for (const auto& [id, c] : m_controls)
        if (c == control)
            return id;
    return 0;
}

QString DialogWindow::GetDlgItemText(UINT id) const {
    QWidget* c = GetDlgItem(id);
    // Lists and other widgets fall back to windowTitle; an unknown id gives an empty string.
    if (auto* e = qobject_cast<QLineEdit*>(c))
        return e->text();
    if (auto* l = qobject_cast<QLabel*>(c))
        return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(c))
        return b->text();
    if (auto* g = qobject_cast<QGroupBox*>(c))
        return g->title();
    return c ? c->windowTitle() : QString();
}

void DialogWindow::SetDlgItemText(UINT id, const QString& text) {
    QWidget* c = GetDlgItem(id);
    // Same order as GetDlgItemText; an unknown id changes nothing.
    if (auto* e = qobject_cast<QLineEdit*>(c))
        e->setText(text);
    else if (auto* l = qobject_cast<QLabel*>(c))
        l->setText(text);
    else if (auto* b = qobject_cast<QAbstractButton*>(c))
        b->setText(text);
    else if (auto* g = qobject_cast<QGroupBox*>(c))
        g->setTitle(text);
    else if (c)
        c->setWindowTitle(text);
}

void DialogWindow::accept() {
    // Qt's own accept becomes an IDOK command so a subclass's OnOK runs; lParam is null when the
    // template has no IDOK control.
    if (GetSafeHwnd())
        WindowProc(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(IDOK)));
}

void DialogWindow::reject() {
    if (GetSafeHwnd())
        WindowProc(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(IDCANCEL)));
}

void DialogWindow::done(int r) {
    // Unlike accept and reject, this ends the dialog directly without a command.
    EndDialog(r);
}

void DialogWindow::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // Enter sends the command of the default button (BS_DEFPUSHBUTTON), else IDOK.
        UINT id = IDOK;
        // The last default push button in template order wins.
        if (m_template)
            for (const DialogItem& item : m_template->items)
                if (item.kind == ControlKind::Button && (item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
                    id = item.id;
        QWidget* c = GetDlgItem(id);
        // A disabled target swallows Enter; a missing control still sends the command with a null
        // lParam.
        if (c && !c->isEnabled())
            return;
        if (GetSafeHwnd())
            WindowProc(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(c));
        return;
    }
    case Qt::Key_Escape:
        reject();
        return;
    default:
        // Calls QWidget directly, bypassing QDialog's own Enter and Escape handling.
        QWidget::keyPressEvent(e);
    }
}
