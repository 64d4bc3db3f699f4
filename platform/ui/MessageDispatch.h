#pragma once

// Inside the window layer: how a posted or cross-thread sent message travels to the
// user-interface thread. Messages.cpp queues a MessageEvent to the dispatcher (one QObject on that
// thread); the dispatcher hands it to its window if the window still exists, or to the hold queue
// (MessageHold.cpp) while a message box is open. Not for use outside platform/.
#include "platform/Types.h"
#include "platform/ui/WindowHandle.h"

#include <QEvent>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class Window;

// What a worker blocked in SendMessage waits on. Completed exactly once: by the handler, or with
// 0 when the message is dropped (window gone, dispatcher gone with the application).
struct SendState {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    LRESULT result = 0;

    void Complete(LRESULT r);
};

struct MessageEvent : QEvent {
    static QEvent::Type Type();

    MessageEvent(WindowHandle h, UINT m, WPARAM w, LPARAM l)
        : QEvent(Type()), handle(h), message(m), wParam(w), lParam(l) {}
    ~MessageEvent() override; // releases a waiting sender with 0 if the message was never handled

    WindowHandle handle;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    std::optional<QString> text;
    std::shared_ptr<SendState> send;
    // When set, runs on the window instead of its handler (a timer set from another thread).
    std::function<LRESULT(Window*)> call;
};

namespace message_dispatch {

// The dispatcher for the application object's thread, made a child of the application. Called
// with the registry's lock held, on the first window's registration.
QObject* CreateDispatcher();

// Hands the message to its window when the handle is still live (completing a sender's wait with
// the handler's result); drops it otherwise.
void Deliver(MessageEvent* m);

} // namespace message_dispatch

namespace message_hold {

// On the user-interface thread: keeps the message (and its sender's wait) when a box is open or
// messages held earlier still wait, and returns true; false when it may be delivered now.
bool HoldIfNeeded(MessageEvent* m);
// On the user-interface thread: delivers the held messages in order while no box is open.
void DeliverHeld();
// Drops every held message, releasing their senders with 0 (the dispatcher is going).
void DropHeld();
// The event the dispatcher receives when held messages may go.
QEvent::Type DrainType();

} // namespace message_hold
