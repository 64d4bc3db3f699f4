#include "platform/ui/Window.h"

#include "platform/time/Clock.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Messages.h"
#include "platform/ui/ReportableError.h"
#include "platform/ui/StringTable.h"
#include "platform/ui/WindowRegistry.h"
#include "platform/ui/WindowWidget.h"

#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>

#include <exception>
#include <new>

Window::Window(QWidget* widget) : m_widget(widget) {}

Window::~Window() {
    // No WM_DESTROY here: the derived part is already gone. Ending the handle is what matters:
    // messages still queued for this window are dropped from now on.
    m_timers.clear();
    m_runningTimers.clear();
    if (m_handle)
        window_registry::Unregister(m_handle);
    window_registry::Forget(this);
}

bool Window::CreateHandle() {
    if (m_handle)
        return true;
    m_handle = window_registry::Register(this);
    if (WindowProc(WM_CREATE, 0, 0) == -1) {
        window_registry::Unregister(m_handle);
        m_handle = kNoWindow;
        return false;
    }
    return true;
}

void Window::DestroyHandle() {
    if (!m_handle)
        return;
    WindowProc(WM_DESTROY, 0, 0);
    // A timer may be destroying its own window from inside its callback; the clock's timers allow
    // that (nothing touches the timer after the callback returns).
    auto timers = std::move(m_timers);
    m_timers.clear();
    m_runningTimers.clear();
    timers.clear();
    window_registry::Unregister(m_handle);
    m_handle = kNoWindow;
}

const MessageTable* Window::GetMessageTable() const {
    static const MessageTable table(nullptr, {});
    return &table;
}

LRESULT Window::DefWindowProc(UINT, WPARAM, LPARAM) {
    return 0;
}

bool Window::Handles(UINT message, WPARAM wParam) const {
    return GetMessageTable()->Find(message, wParam) != nullptr;
}

LRESULT Window::Guarded(UINT message, WPARAM wParam, LPARAM lParam) {
    if (const MessageEntry* e = GetMessageTable()->Find(message, wParam))
        return e->handler(this, wParam, lParam);
    return DefWindowProc(message, wParam, lParam);
}

LRESULT Window::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER)
        m_pendingTicks.erase(static_cast<UINT_PTR>(wParam));
    // What the failure shows, decided by the kind of exception; run only for messages that report.
    std::function<void(UINT id)> report;
    try {
        return Guarded(message, wParam, lParam);
    } catch (ReportableError* e) {
        std::shared_ptr<ReportableError> owned(e, [](ReportableError* p) { p->Delete(); });
        report = [owned](UINT id) { owned->ReportError(MB_ICONSTOP, id); };
    } catch (const ReportableError& e) {
        QString text;
        const bool hasText = e.GetErrorMessage(&text, 512);
        report = [hasText, text](UINT id) {
            MessageBox(hasText ? text : LoadStringResource(id), MB_ICONSTOP);
        };
    } catch (const std::bad_alloc&) {
        report = [](UINT id) { MessageBox(LoadStringResource(id), MB_ICONEXCLAMATION | MB_SYSTEMMODAL); };
    } catch (...) {
        // Anything else carries no text of the system's: the id's text is shown.
        report = [](UINT id) { MessageBox(LoadStringResource(id), MB_ICONSTOP); };
    }
    if (message == WM_CREATE)
        return -1;
    if (message == WM_PAINT) {
        // The paint counts as done, so the same paint is not asked for again.
        ++m_paintFailures;
        return 0;
    }
    const UINT id =
        (message == WM_COMMAND && lParam == 0) ? AFX_IDP_COMMAND_FAILURE : AFX_IDP_INTERNAL_FAILURE;
    if (message == WM_ERASEBKGND) {
        // Inside a paint: a modal box must not run while a painter is open on the widget, so it
        // comes right after the paint.
        QTimer::singleShot(0, [report, id] { report(id); });
    } else {
        report(id);
    }
    return message == WM_COMMAND ? TRUE : 0;
}

LRESULT Window::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return WindowProc(message, wParam, lParam);
}

BOOL Window::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::PostMessage(m_handle, message, wParam, lParam);
}

UINT_PTR Window::SetTimer(UINT_PTR id, UINT elapseMs) {
    if (!m_handle)
        return 0;
    auto& timer = m_timers[id];
    if (!timer)
        timer = GetClock().CreateTimer([this, id] {
            if (window_registry::MessagesHeld()) {
                // A message box is open: one tick waits in the queue, later ticks merge with it.
                if (m_pendingTicks.insert(id).second)
                    ::PostMessage(m_handle, WM_TIMER, id, 0);
                return;
            }
            WindowProc(WM_TIMER, id, 0);
        });
    timer->Start(elapseMs);
    m_runningTimers.insert(id);
    return id;
}

BOOL Window::KillTimer(UINT_PTR id) {
    auto it = m_timers.find(id);
    if (it == m_timers.end() || !it->second)
        return FALSE;
    // Kept (stopped) rather than destroyed: the timer may be the one whose callback is running.
    const bool wasRunning = m_runningTimers.erase(id) != 0;
    it->second->Stop();
    return wasRunning ? TRUE : FALSE;
}

void Window::ShowWindow(int command) {
    switch (command) {
    case SW_HIDE:
        m_widget->hide();
        break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
        m_widget->showMinimized();
        break;
    case SW_RESTORE:
        m_widget->showNormal();
        break;
    default:
        m_widget->show();
        break;
    }
}

void Window::SetForegroundWindow() {
    QWidget* top = m_widget->window();
    if (top->isMinimized())
        top->showNormal();
    top->show();
    // The offscreen platform used by tests has no stacking order and says so on every raise.
    if (QGuiApplication::platformName() != u"offscreen")
        top->raise();
    top->activateWindow();
}

namespace {

constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;

WPARAM MouseKeys(const QMouseEvent* e) {
    WPARAM k = 0;
    if (e->buttons() & Qt::LeftButton)
        k |= MK_LBUTTON;
    if (e->buttons() & Qt::RightButton)
        k |= MK_RBUTTON;
    if (e->modifiers() & Qt::ShiftModifier)
        k |= MK_SHIFT;
    if (e->modifiers() & Qt::ControlModifier)
        k |= MK_CONTROL;
    return k;
}

LPARAM MousePoint(const QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    return MAKELPARAM(p.x(), p.y());
}

WPARAM VirtualKey(int key) {
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 0x0D;
    case Qt::Key_Escape:
        return 0x1B;
    case Qt::Key_Space:
        return 0x20;
    case Qt::Key_Tab:
        return 0x09;
    default:
        if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z))
            return static_cast<WPARAM>(key);
        return 0;
    }
}

// A notification: the handler runs if there is one and Qt still does its own part.
void Notify(Window& w, UINT message, WPARAM wParam, LPARAM lParam) {
    if (w.Handles(message, wParam))
        w.WindowProc(message, wParam, lParam);
}

// An input message: when the table handles it, Qt does not see the event.
bool Input(Window& w, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!w.Handles(message, wParam))
        return false;
    w.WindowProc(message, wParam, lParam);
    return true;
}

} // namespace

bool DispatchWidgetEvent(Window& w, QEvent* e) {
    if (!w.GetSafeHwnd())
        return false;
    switch (e->type()) {
    case QEvent::Paint: {
        const bool erase = w.Handles(WM_ERASEBKGND);
        const bool paint = w.Handles(WM_PAINT);
        if (!erase && !paint)
            return false;
        if (erase) {
            QPainter painter(w.GetWidget());
            w.WindowProc(WM_ERASEBKGND, reinterpret_cast<WPARAM>(&painter), 0);
        }
        if (paint && w.GetSafeHwnd())
            w.WindowProc(WM_PAINT, 0, 0);
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto* m = static_cast<QMouseEvent*>(e);
        if (m->button() == Qt::LeftButton)
            return Input(w, WM_LBUTTONDOWN, MouseKeys(m), MousePoint(m));
        if (m->button() == Qt::RightButton)
            return Input(w, WM_RBUTTONDOWN, MouseKeys(m), MousePoint(m));
        return false;
    }
    case QEvent::MouseButtonRelease: {
        auto* m = static_cast<QMouseEvent*>(e);
        if (m->button() == Qt::LeftButton)
            return Input(w, WM_LBUTTONUP, MouseKeys(m), MousePoint(m));
        if (m->button() == Qt::RightButton)
            return Input(w, WM_RBUTTONUP, MouseKeys(m), MousePoint(m));
        return false;
    }
    case QEvent::MouseButtonDblClick: {
        auto* m = static_cast<QMouseEvent*>(e);
        if (m->button() == Qt::LeftButton)
            return Input(w, WM_LBUTTONDBLCLK, MouseKeys(m), MousePoint(m));
        return false;
    }
    case QEvent::MouseMove: {
        auto* m = static_cast<QMouseEvent*>(e);
        return Input(w, WM_MOUSEMOVE, MouseKeys(m), MousePoint(m));
    }
    case QEvent::Leave:
        return Input(w, WM_MOUSELEAVE, 0, 0);
    case QEvent::KeyPress: {
        const WPARAM vk = VirtualKey(static_cast<QKeyEvent*>(e)->key());
        return vk != 0 && Input(w, WM_KEYDOWN, vk, 0);
    }
    case QEvent::Close:
        if (!w.Handles(WM_CLOSE))
            return false;
        e->ignore();
        w.WindowProc(WM_CLOSE, 0, 0);
        return true;
    case QEvent::Resize: {
        const QSize s = static_cast<QResizeEvent*>(e)->size();
        Notify(w, WM_SIZE, 0, MAKELPARAM(s.width(), s.height()));
        return false;
    }
    case QEvent::Show:
        Notify(w, WM_SHOWWINDOW, TRUE, 0);
        return false;
    case QEvent::Hide:
        Notify(w, WM_SHOWWINDOW, FALSE, 0);
        return false;
    case QEvent::FocusIn:
        Notify(w, WM_SETFOCUS, 0, 0);
        return false;
    case QEvent::FocusOut:
        Notify(w, WM_KILLFOCUS, 0, 0);
        return false;
    case QEvent::EnabledChange:
        Notify(w, WM_ENABLE, w.GetWidget()->isEnabled() ? TRUE : FALSE, 0);
        return false;
    default:
        return false;
    }
}
