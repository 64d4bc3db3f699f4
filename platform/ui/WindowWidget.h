#pragma once

// A Qt widget that is also a Window: its events become messages for the window's table.
//
//   Qt event                 message (wParam, lParam)
//   paint                    WM_ERASEBKGND (QPainter* on the widget, 0), then WM_PAINT (0, 0):
//                            a WM_PAINT handler opens its own QPainter on GetWidget()
//   mouse press / release    WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP,
//   double click, move       WM_LBUTTONDBLCLK, WM_MOUSEMOVE (0, MAKELPARAM(x, y))
//   leave                    WM_MOUSELEAVE (0, 0)
//   resize                   WM_SIZE (0, MAKELPARAM(width, height))
//   show / hide              WM_SHOWWINDOW (TRUE / FALSE, 0)
//   focus in / out           WM_SETFOCUS / WM_KILLFOCUS (0, 0)
//   key press                WM_KEYDOWN (virtual-key code: letters and digits as upper-case
//                            ASCII, VK_RETURN 0x0D, VK_ESCAPE 0x1B, VK_SPACE 0x20, VK_TAB 0x09)
//   close                    WM_CLOSE (0, 0); the close itself is left to the handler
//   enabled change           WM_ENABLE (TRUE / FALSE, 0)
//
// An event whose message has an entry in the table goes to the handler (through the guard)
// and not to Qt; an event without one gets Qt's own handling, which stands for the default.
#include "platform/ui/Window.h"

#include <utility>

class QEvent;

// Turns a widget event into its message and dispatches it when the table handles that message.
// True when the event was consumed.
bool DispatchWidgetEvent(Window& window, QEvent* event);

template <class Base> class WindowWidget : public Base, public Window {
public:
    template <class... Args>
    explicit WindowWidget(Args&&... args) : Base(std::forward<Args>(args)...), Window(this) {}

protected:
    bool event(QEvent* e) override {
        if (DispatchWidgetEvent(*this, e))
            return true;
        return Base::event(e);
    }
};
