#pragma once

// Inside the window layer: the table of live handles that Window, DialogWindow and the message
// functions share (WindowRegistry.cpp). Not for use outside platform/.
#include "platform/Types.h"
#include "platform/ui/WindowHandle.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

class QObject;
class Window;

namespace window_registry {

struct WindowRecord {
    Window* window;
    std::vector<UINT> controls;
};

// The registry's state. Every message is queued under its lock, so the dispatcher takes the lock
// before reading a message to order the poster's writes before its reads in terms the race
// detector can see (Qt's own queue lock gives the same order but is invisible to it).
struct RegistryState {
    std::mutex mutex;
    std::map<std::uint64_t, WindowRecord> windows; // ordered by handle = creation order
    std::uint64_t next = 0x10000;                  // above HWND_BROADCAST
    QObject* dispatcher = nullptr;                 // made on the first registration
    Window* mainWindowObject = nullptr;
    std::uint64_t mainWindow = 0;
};

// Never destroyed: workers may still post while the process ends.
RegistryState& State();

// A new handle for the window (never reused). Creates the message dispatcher on first use; call
// on the user-interface thread.
WindowHandle Register(Window* window);
void Unregister(WindowHandle handle);
// The window object is being destroyed: it is no longer the main window.
void Forget(Window* window);
// The window of a live handle, or null. The pointer may only be used on the user-interface thread.
Window* Find(WindowHandle handle);
// The live top-level windows (a widget that is a window of its own), in creation order.
std::vector<WindowHandle> TopLevel();
// While a message box is open (hold true ... false, nestable; user-interface thread), messages
// for windows wait and are delivered in order after it closes. MessagesHeld is true until the
// held ones have gone.
void HoldMessages(bool hold);
bool MessagesHeld();
// The control ids a dialog has, for WindowHasControl.
void SetControls(WindowHandle handle, std::vector<UINT> ids);

} // namespace window_registry
