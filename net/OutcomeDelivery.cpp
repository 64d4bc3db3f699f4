#include "net/OutcomeDelivery.h"

#include "platform/ui/Messages.h"

bool DeliverOutcome(WindowHandle window, UINT message, const ServiceOutcome& outcome, std::uint32_t tag) {
    const WPARAM code = static_cast<WPARAM>(outcome.code) | (static_cast<WPARAM>(tag) << 32);
    if (outcome.text.isEmpty())
        return PostMessage(window, message, code, 0) != 0;
    if (!IsWindow(window))
        return false;
    // The text stays the worker's: the send returns only after the handler has copied it.
    SendMessage(window, message, code, reinterpret_cast<LPARAM>(&outcome.text));
    return true;
}

QString OutcomeText(LPARAM lParam) {
    return lParam ? *reinterpret_cast<const QString*>(lParam) : QString();
}
