// The hold queue: while a message box is open its thread's windows are blocked, so posted and
// sent messages for them wait here, in order, until it closes (MessageBox.cpp holds and
// releases). User-interface thread only.
#include "platform/ui/MessageDispatch.h"
#include "platform/ui/WindowRegistry.h"

#include <QCoreApplication>

#include <deque>

namespace {

int g_holdDepth = 0;
std::deque<std::unique_ptr<MessageEvent>> g_held;

const QEvent::Type kDrainEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

} // namespace

namespace message_hold {

bool HoldIfNeeded(MessageEvent* m) {
    if (g_holdDepth == 0 && g_held.empty())
        return false;
    // The event itself belongs to Qt's queue: keep a copy that owns the text and the sender's
    // wait.
    auto held = std::make_unique<MessageEvent>(m->handle, m->message, m->wParam, m->lParam);
    {
        // Orders the sender's writes before these reads, as the dispatcher does.
        std::lock_guard<std::mutex> lock(window_registry::State().mutex);
        held->text = std::move(m->text);
        held->send = std::move(m->send);
        held->call = std::move(m->call);
    }
    g_held.push_back(std::move(held));
    return true;
}

void DeliverHeld() {
    while (g_holdDepth == 0 && !g_held.empty()) {
        std::unique_ptr<MessageEvent> m = std::move(g_held.front());
        g_held.pop_front();
        message_dispatch::Deliver(m.get());
    }
}

void DropHeld() {
    g_held.clear();
}

QEvent::Type DrainType() {
    return kDrainEventType;
}

} // namespace message_hold

namespace window_registry {

void HoldMessages(bool hold) {
    if (hold) {
        ++g_holdDepth;
        return;
    }
    if (g_holdDepth > 0 && --g_holdDepth == 0 && !g_held.empty()) {
        std::lock_guard<std::mutex> lock(State().mutex);
        if (State().dispatcher)
            QCoreApplication::postEvent(State().dispatcher, new QEvent(kDrainEventType));
    }
}

bool MessagesHeld() {
    return g_holdDepth > 0 || !g_held.empty();
}

} // namespace window_registry
