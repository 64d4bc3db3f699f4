#pragma once

// The connect worker: asks the orchestrator for a gateway, fetches the route information into
// the route record, polls the gateway's readiness and hands over to the dial (VpnEntry.h).
// Every outcome reaches info->hWnd as WM_CONNECT_RESULT (res/AppMessages.h): posted with the
// code alone, or sent with a text (the handler copies it, OutcomeText). With code 111 the attempt
// goes on; any other code, or the dial's own report, is the attempt's last message.
#include "platform/ui/WindowHandle.h"

#include <memory>

// Result codes of the connect attempt (the transport codes of net/TransportCode.h and the HTTP
// status of a failed request come as they are).
constexpr unsigned CONNECT_JUST_DISCONNECTED = 111; // notice only: the attempt carries on
constexpr unsigned CONNECT_NO_TOKEN = 112;
constexpr unsigned CONNECT_GATEWAY_NOT_READY = 100;
constexpr unsigned CONNECT_BAD_ANSWER = 502; // no gateway or no readiness address

// What the readiness poll waits after each failed poll, on the platform clock.
constexpr int READINESS_POLL_PAUSE_MS = 3000;

// The worker's record, owned jointly by the window that starts it and the worker (an abandoned
// worker keeps it alive).
struct CONNECT_INFO {
    WindowHandle hWnd; // where the results go (the main window)
};

void ConnectThreadProc(std::shared_ptr<CONNECT_INFO> info);
