#pragma once

// Inside the window layer: the table of live handles that Window, DialogWindow and the message
// functions share. Not for use outside platform/.
#include "platform/Types.h"
#include "platform/ui/WindowHandle.h"

#include <vector>

class Window;

namespace window_registry {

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
