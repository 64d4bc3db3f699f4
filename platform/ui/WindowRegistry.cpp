// The table of live window handles: registration by Window, lookups for the message functions,
// the main window and the control ids workers ask about.
#include "platform/ui/WindowRegistry.h"

#include "platform/ui/MessageDispatch.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

namespace window_registry {

// The state is made on first call and never deleted, so it outlives static destruction and stays
// usable while workers post during exit.
RegistryState& State() {
    static RegistryState* state = new RegistryState;
    return *state;
}

// The dispatcher is made only once an application object exists: a registration before that leaves
// it null, and the next one made afterwards creates it.
WindowHandle Register(Window* window) {
    RegistryState& r = State();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!r.dispatcher && QCoreApplication::instance())
        r.dispatcher = message_dispatch::CreateDispatcher();
    // Handles count up from 0x10000, so the first window gets 0x10000 and the next 0x10001, and
    // none can equal kNoWindow or HWND_BROADCAST.
    WindowHandle h{r.next++};
    r.windows[h.value] = WindowRecord{window, {}};
    // A window named by SetMainWindow before it had a handle becomes the main window here, when it
    // registers.
    if (window == r.mainWindowObject)
        r.mainWindow = h.value;
    return h;
}

// Only the handle is cleared; the main window object stays until Forget, so re-registering that
// object makes it the main window again.
void Unregister(WindowHandle handle) {
    std::lock_guard<std::mutex> lock(State().mutex);
    State().windows.erase(handle.value);
    if (State().mainWindow == handle.value)
        State().mainWindow = 0;
}

// The lock covers only the lookup; the returned pointer is used after it is released.
Window* Find(WindowHandle handle) {
    std::lock_guard<std::mutex> lock(State().mutex);
    auto it = State().windows.find(handle.value);
    return it == State().windows.end() ? nullptr : it->second.window;
}

// The map is ordered by handle, which rises with each registration, so the result comes out in
// creation order.
std::vector<WindowHandle> TopLevel() {
    std::vector<WindowHandle> result;
    std::lock_guard<std::mutex> lock(State().mutex);
    for (const auto& [value, record] : State().windows)
        if (record.window->GetWidget() && record.window->GetWidget()->isWindow())
            result.push_back(WindowHandle{value});
    return result;
}

void Forget(Window* window) {
    std::lock_guard<std::mutex> lock(State().mutex);
    if (State().mainWindowObject == window)
        State().mainWindowObject = nullptr;
}

// Ids for a handle that is not registered are dropped.
void SetControls(WindowHandle handle, std::vector<UINT> ids) {
    std::lock_guard<std::mutex> lock(State().mutex);
    auto it = State().windows.find(handle.value);
    if (it != State().windows.end())
        it->second.controls = std::move(ids);
}

} // namespace window_registry

using window_registry::State;

bool IsWindow(WindowHandle window) {
    std::lock_guard<std::mutex> lock(State().mutex);
    return State().windows.count(window.value) != 0;
}

void SetMainWindow(Window* window) {
    // Read before taking the lock: the handle is the user-interface thread's own member.
    const WindowHandle h = window ? window->GetSafeHwnd() : kNoWindow;
    std::lock_guard<std::mutex> lock(State().mutex);
    State().mainWindowObject = window;
    State().mainWindow = h.value;
}

WindowHandle GetMainWindowHandle() {
    std::lock_guard<std::mutex> lock(State().mutex);
    return WindowHandle{State().mainWindow};
}

// False for an unknown handle as well as for an id the dialog never listed; the search is linear
// over the list.
bool WindowHasControl(WindowHandle window, UINT controlId) {
    std::lock_guard<std::mutex> lock(State().mutex);
    auto it = State().windows.find(window.value);
    if (it == State().windows.end())
        return false;
    const auto& ids = it->second.controls;
    return std::find(ids.begin(), ids.end(), controlId) != ids.end();
}

bool IsUiThread() {
    // False before the application object exists, on every thread.
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}
