#pragma once

// The connect worker: asks the orchestrator for a gateway, fetches the route information into
// the route record, polls the gateway's readiness and hands over to the dial (VpnEntry.h).
// Every outcome reaches info->hWnd as WM_CONNECT_RESULT (res/AppMessages.h): posted with the
// code alone, or sent with a text (the handler copies it, OutcomeText). With code 111 the attempt
// goes on; any other code, or the dial's own report, is the attempt's last message.
#include "platform/dialup/DialUp.h"
#include "platform/ui/WindowHandle.h"
#include "tunnel/RouteRecord.h"

#include <atomic>
#include <cstdint>
#include <memory>

// Result codes of the connect attempt (the transport codes of net/TransportCode.h and the HTTP
// status of a failed request come as they are).
constexpr unsigned CONNECT_JUST_DISCONNECTED = 111; // notice only: the attempt carries on
constexpr unsigned CONNECT_NO_TOKEN = 112;
constexpr unsigned CONNECT_GATEWAY_NOT_READY = 100;
constexpr unsigned CONNECT_BAD_ANSWER = 502; // no gateway or no readiness address

// What the readiness poll waits after each failed poll, on the platform clock.
constexpr int READINESS_POLL_PAUSE_MS = 3000;

// One connect attempt: the worker's record, owned jointly by the window that starts it and the
// worker (an abandoned worker keeps it alive).
//  - generation: the window numbers its attempts; every WM_CONNECT_RESULT of this attempt carries
//    the number (ConnectResultParam), so the window can drop what an earlier attempt reports late.
//  - route: the route record handed over by value. The window copies its record in before the
//    worker starts; the worker alone reads and writes this copy until its last message, and the
//    window takes the route fields back when it handles that message (the message queue orders
//    the two). No other thread touches the window's record.
//  - cancelled / hConn: CancelConnectAttempt (window thread) abandons the attempt. The worker looks
//    before each step (request, entry, key, dial) and ends silently; a dial already started is
//    hung up through hConn, the handle the dial writes before it blocks, and a dial that still
//    came up is hung up by the worker itself.
struct CONNECT_INFO {
    WindowHandle hWnd; // where the results go (the main window)
    std::uint32_t generation = 0;
    ROUTE_INFO route;
    std::atomic<bool> cancelled{false};
    std::atomic<DialConnection> hConn{0};
};

// WM_CONNECT_RESULT's wParam: the code in the low 32 bits, the attempt's generation above.
constexpr WPARAM ConnectResultParam(DWORD code, std::uint32_t generation) {
    return static_cast<WPARAM>(code) | (static_cast<WPARAM>(generation) << 32);
}
constexpr DWORD ConnectResultCode(WPARAM wParam) { return static_cast<DWORD>(wParam & 0xffffffffu); }
constexpr std::uint32_t ConnectResultGeneration(WPARAM wParam) {
    return static_cast<std::uint32_t>(wParam >> 32);
}

void ConnectThreadProc(std::shared_ptr<CONNECT_INFO> info);

// Abandons the attempt (Exit, close, sign-out, or a newer attempt): the worker stops before its
// next step and reports nothing more; a pending dial is hung up.
void CancelConnectAttempt(CONNECT_INFO& info);

// Hangs up the attempt's dial, pending or up, if it has one (the dial then reports at once).
void HangUpAttemptDial(CONNECT_INFO& info);
