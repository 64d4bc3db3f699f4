#pragma once

// The hand-over of a service call's outcome from its worker to the window that started it.
#include "net/ServiceOutcome.h"
#include "platform/Types.h"
#include "platform/ui/WindowHandle.h"

#include <cstdint>

// Hands the outcome to the window: wParam is the code. With a text the message is sent, so the
// worker waits until the window has handled it, and lParam is the address of the text (a
// const QString*) that the handler copies (OutcomeText); without one it is posted with lParam 0.
// Returns false when the window is gone. A non-zero tag goes into wParam's upper 32 bits (a flow
// that numbers its requests, so the window can tell an old one's answer).
bool DeliverOutcome(WindowHandle window, UINT message, const ServiceOutcome& outcome, std::uint32_t tag = 0);

// In the window's handler: the text that came with an outcome message (empty when none).
QString OutcomeText(LPARAM lParam);
