#include "platform/ui/Messages.h"

#include "platform/ui/Window.h"
#include "platform/ui/WindowRegistry.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace {

// What a worker blocked in SendMessage waits on. Completed exactly once: by the handler, or with
// 0 when the message is dropped (window gone, dispatcher gone with the application).
struct SendState {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    LRESULT result = 0;

    void Complete(LRESULT r) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (done)
                return;
            done = true;
            result = r;
        }
        cv.notify_all();
    }
};

const QEvent::Type kMessageEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

struct MessageEvent : QEvent {
    MessageEvent(WindowHandle h, UINT m, WPARAM w, LPARAM l)
        : QEvent(kMessageEventType), handle(h), message(m), wParam(w), lParam(l) {}
    ~MessageEvent() override {
        if (send)
            send->Complete(0);
    }
    WindowHandle handle;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    std::optional<QString> text;
    std::shared_ptr<SendState> send;
    // When set, runs on the window instead of its handler (timers set from another thread).
    std::function<LRESULT(Window*)> call;
};

struct WindowRecord {
    Window* window;
    std::vector<UINT> controls;
};

// The registry outlives everything (workers may still post while the process ends), so it is
// never destroyed.
struct Registry {
    std::mutex mutex;
    std::map<std::uint64_t, WindowRecord> windows; // ordered by handle = creation order
    std::uint64_t next = 0x10000;                  // above HWND_BROADCAST
    QObject* dispatcher = nullptr;
    QHash<QString, UINT> registered;
    UINT nextRegistered = WM_REGISTERED_FIRST;
    Window* mainWindowObject = nullptr;
    std::uint64_t mainWindow = 0;
};

Registry& R() {
    static Registry* registry = new Registry;
    return *registry;
}

// Receives every posted and cross-thread sent message on the user-interface thread and hands it
// to the window if the window still exists. Lives as a child of the application object.
const QEvent::Type kDrainEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

// Messages held while a message box is open (user-interface thread only): the box blocks its
// thread's windows, so their posted and sent messages wait, in order, until it closes.
int g_holdDepth = 0;
std::deque<std::unique_ptr<MessageEvent>> g_held;

// Receives every posted and cross-thread sent message on the user-interface thread and hands it
// to the window if the window still exists. Lives as a child of the application object.
class Dispatcher : public QObject {
public:
    using QObject::QObject;
    ~Dispatcher() override {
        g_held.clear(); // releases held senders with 0
        std::lock_guard<std::mutex> lock(R().mutex);
        R().dispatcher = nullptr;
    }

protected:
    bool event(QEvent* e) override {
        {
            // Every event of ours was posted under this lock: taking it before the first read of
            // the event orders the poster's writes before the reads here. Qt's own queue lock
            // gives the same order but is invisible to ThreadSanitizer.
            std::lock_guard<std::mutex> lock(R().mutex);
        }
        if (e->type() == kDrainEventType) {
            while (g_holdDepth == 0 && !g_held.empty()) {
                std::unique_ptr<MessageEvent> m = std::move(g_held.front());
                g_held.pop_front();
                Deliver(m.get());
            }
            return true;
        }
        if (e->type() != kMessageEventType)
            return QObject::event(e);
        auto* m = static_cast<MessageEvent*>(e);
        if (g_holdDepth > 0 || !g_held.empty()) {
            // Keep the message (and its sender's wait) until the box is closed and the ones held
            // before it have gone.
            std::lock_guard<std::mutex> lock(R().mutex); // orders the sender's writes, as below
            auto held = std::make_unique<MessageEvent>(m->handle, m->message, m->wParam, m->lParam);
            held->text = std::move(m->text);
            held->send = std::move(m->send);
            held->call = std::move(m->call);
            g_held.push_back(std::move(held));
            return true;
        }
        Deliver(m);
        return true;
    }

private:
    static void Deliver(MessageEvent* m) {
        Window* window = nullptr;
        {
            // The event was queued under this lock: taking it first orders the sender's writes
            // to the event before the reads here, in terms the race detector can see.
            std::lock_guard<std::mutex> lock(R().mutex);
            auto it = R().windows.find(m->handle.value);
            if (it != R().windows.end())
                window = it->second.window;
        }
        if (!window)
            return; // dropped; a sender is released with 0 by the event's destructor
        const LPARAM lParam = m->text ? reinterpret_cast<LPARAM>(&*m->text) : m->lParam;
        const LRESULT result = m->call ? m->call(window) : window->WindowProc(m->message, m->wParam, lParam);
        if (m->send)
            m->send->Complete(result);
    }
};

// Under R().mutex: queues the event for a live window, or deletes it.
bool QueueLocked(MessageEvent* e) {
    Registry& r = R();
    if (!r.dispatcher || r.windows.find(e->handle.value) == r.windows.end()) {
        delete e;
        return false;
    }
    QCoreApplication::postEvent(r.dispatcher, e);
    return true;
}

bool Queue(MessageEvent* e) {
    std::lock_guard<std::mutex> lock(R().mutex);
    return QueueLocked(e);
}

BOOL Broadcast(UINT message, WPARAM wParam, LPARAM lParam) {
    for (WindowHandle h : window_registry::TopLevel())
        Queue(new MessageEvent(h, message, wParam, lParam));
    return TRUE;
}

} // namespace

namespace window_registry {

WindowHandle Register(Window* window) {
    Registry& r = R();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!r.dispatcher && QCoreApplication::instance()) {
        auto* d = new Dispatcher;
        d->moveToThread(QCoreApplication::instance()->thread());
        d->setParent(QCoreApplication::instance());
        r.dispatcher = d;
    }
    WindowHandle h{r.next++};
    r.windows[h.value] = WindowRecord{window, {}};
    if (window == r.mainWindowObject)
        r.mainWindow = h.value;
    return h;
}

void Unregister(WindowHandle handle) {
    std::lock_guard<std::mutex> lock(R().mutex);
    R().windows.erase(handle.value);
    if (R().mainWindow == handle.value)
        R().mainWindow = 0;
}

Window* Find(WindowHandle handle) {
    std::lock_guard<std::mutex> lock(R().mutex);
    auto it = R().windows.find(handle.value);
    return it == R().windows.end() ? nullptr : it->second.window;
}

std::vector<WindowHandle> TopLevel() {
    std::vector<WindowHandle> result;
    std::lock_guard<std::mutex> lock(R().mutex);
    for (const auto& [value, record] : R().windows)
        if (record.window->GetWidget() && record.window->GetWidget()->isWindow())
            result.push_back(WindowHandle{value});
    return result;
}

void HoldMessages(bool hold) {
    if (hold) {
        ++g_holdDepth;
        return;
    }
    if (g_holdDepth > 0 && --g_holdDepth == 0 && !g_held.empty()) {
        std::lock_guard<std::mutex> lock(R().mutex);
        if (R().dispatcher)
            QCoreApplication::postEvent(R().dispatcher, new QEvent(kDrainEventType));
    }
}

bool MessagesHeld() {
    return g_holdDepth > 0 || !g_held.empty();
}

void Forget(Window* window) {
    std::lock_guard<std::mutex> lock(R().mutex);
    if (R().mainWindowObject == window)
        R().mainWindowObject = nullptr;
}

void SetControls(WindowHandle handle, std::vector<UINT> ids) {
    std::lock_guard<std::mutex> lock(R().mutex);
    auto it = R().windows.find(handle.value);
    if (it != R().windows.end())
        it->second.controls = std::move(ids);
}

} // namespace window_registry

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

bool IsWindow(WindowHandle window) {
    std::lock_guard<std::mutex> lock(R().mutex);
    return R().windows.count(window.value) != 0;
}

UINT RegisterWindowMessage(const QString& name) {
    const QString key = name.toCaseFolded();
    Registry& r = R();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.registered.find(key);
    if (it != r.registered.end())
        return it.value();
    if (r.nextRegistered > WM_REGISTERED_LAST || key.isEmpty())
        return 0;
    const UINT id = r.nextRegistered++;
    r.registered.insert(key, id);
    return id;
}

void SetMainWindow(Window* window) {
    // Read before taking the lock: the handle is the user-interface thread's own member.
    const WindowHandle h = window ? window->GetSafeHwnd() : kNoWindow;
    std::lock_guard<std::mutex> lock(R().mutex);
    R().mainWindowObject = window;
    R().mainWindow = h.value;
}

WindowHandle GetMainWindowHandle() {
    std::lock_guard<std::mutex> lock(R().mutex);
    return WindowHandle{R().mainWindow};
}

bool WindowHasControl(WindowHandle window, UINT controlId) {
    std::lock_guard<std::mutex> lock(R().mutex);
    auto it = R().windows.find(window.value);
    if (it == R().windows.end())
        return false;
    const auto& ids = it->second.controls;
    return std::find(ids.begin(), ids.end(), controlId) != ids.end();
}

bool IsUiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}
