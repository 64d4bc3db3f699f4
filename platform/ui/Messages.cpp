// Posting and sending: messages are queued as events to one dispatcher on the user-interface
// thread, which hands each to its window (or to the hold queue while a message box is open).
#include "platform/ui/Messages.h"

#include "platform/ui/MessageDispatch.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowRegistry.h"

#include <QCoreApplication>

using window_registry::State;

void SendState::Complete(LRESULT r) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (done)
            return;
        done = true;
        result = r;
    }
    cv.notify_all();
}

QEvent::Type MessageEvent::Type() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

MessageEvent::~MessageEvent() {
    if (send)
        send->Complete(0);
}

namespace {

// Receives every posted and cross-thread sent message on the user-interface thread and hands it
// to the window if the window still exists. Lives as a child of the application object.
class Dispatcher : public QObject {
public:
    using QObject::QObject;
    ~Dispatcher() override {
        message_hold::DropHeld(); // releases held senders with 0
        std::lock_guard<std::mutex> lock(State().mutex);
        State().dispatcher = nullptr;
    }

protected:
    bool event(QEvent* e) override {
        {
            // Every event of ours was posted under this lock: taking it before the first read of
            // the event orders the poster's writes before the reads here.
            std::lock_guard<std::mutex> lock(State().mutex);
        }
        if (e->type() == message_hold::DrainType()) {
            message_hold::DeliverHeld();
            return true;
        }
        if (e->type() != MessageEvent::Type())
            return QObject::event(e);
        auto* m = static_cast<MessageEvent*>(e);
        if (!message_hold::HoldIfNeeded(m))
            message_dispatch::Deliver(m);
        return true;
    }
};

// Under the registry's lock: queues the event for a live window, or deletes it.
bool QueueLocked(MessageEvent* e) {
    window_registry::RegistryState& r = State();
    if (!r.dispatcher || r.windows.find(e->handle.value) == r.windows.end()) {
        delete e;
        return false;
    }
    QCoreApplication::postEvent(r.dispatcher, e);
    return true;
}

bool Queue(MessageEvent* e) {
    std::lock_guard<std::mutex> lock(State().mutex);
    return QueueLocked(e);
}

BOOL Broadcast(UINT message, WPARAM wParam, LPARAM lParam) {
    for (WindowHandle h : window_registry::TopLevel())
        Queue(new MessageEvent(h, message, wParam, lParam));
    return TRUE;
}

} // namespace

namespace message_dispatch {

QObject* CreateDispatcher() {
    auto* d = new Dispatcher;
    d->moveToThread(QCoreApplication::instance()->thread());
    d->setParent(QCoreApplication::instance());
    return d;
}

void Deliver(MessageEvent* m) {
    Window* window = nullptr;
    {
        // The event was queued under this lock: taking it first orders the sender's writes to the
        // event before the reads here, in terms the race detector can see.
        std::lock_guard<std::mutex> lock(State().mutex);
        auto it = State().windows.find(m->handle.value);
        if (it != State().windows.end())
            window = it->second.window;
    }
    if (!window)
        return; // dropped; a sender is released with 0 by the event's destructor
    const LPARAM lParam = m->text ? reinterpret_cast<LPARAM>(&*m->text) : m->lParam;
    const LRESULT result = m->call ? m->call(window) : window->WindowProc(m->message, m->wParam, lParam);
    if (m->send)
        m->send->Complete(result);
}

} // namespace message_dispatch

BOOL PostMessage(WindowHandle window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window == HWND_BROADCAST)
        return Broadcast(message, wParam, lParam);
    return Queue(new MessageEvent(window, message, wParam, lParam)) ? TRUE : FALSE;
}

BOOL PostTextMessage(WindowHandle window, UINT message, WPARAM wParam, QString text) {
    auto* e = new MessageEvent(window, message, wParam, 0);
    e->text = std::move(text);
    return Queue(e) ? TRUE : FALSE;
}

namespace {

// Runs call on the window's thread and waits for its result, as a sent message does.
LRESULT CallOnWindow(WindowHandle window, std::function<LRESULT(Window*)> call) {
    if (IsUiThread()) {
        Window* w = window_registry::Find(window);
        return w ? call(w) : 0;
    }
    auto state = std::make_shared<SendState>();
    auto* e = new MessageEvent(window, WM_NULL, 0, 0);
    e->call = std::move(call);
    e->send = state;
    if (!Queue(e))
        return 0;
    std::unique_lock<std::mutex> lock(state->mutex);
    state->cv.wait(lock, [&] { return state->done; });
    return state->result;
}

} // namespace

UINT_PTR SetTimer(WindowHandle window, UINT_PTR id, UINT elapseMs) {
    return static_cast<UINT_PTR>(CallOnWindow(
        window, [id, elapseMs](Window* w) { return static_cast<LRESULT>(w->SetTimer(id, elapseMs)); }));
}

BOOL KillTimer(WindowHandle window, UINT_PTR id) {
    return static_cast<BOOL>(
        CallOnWindow(window, [id](Window* w) { return static_cast<LRESULT>(w->KillTimer(id)); }));
}

LRESULT SendMessage(WindowHandle window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (IsUiThread()) {
        Window* w = window_registry::Find(window);
        return w ? w->WindowProc(message, wParam, lParam) : 0;
    }
    auto state = std::make_shared<SendState>();
    auto* e = new MessageEvent(window, message, wParam, lParam);
    e->send = state;
    if (!Queue(e))
        return 0;
    std::unique_lock<std::mutex> lock(state->mutex);
    state->cv.wait(lock, [&] { return state->done; });
    return state->result;
}
