#pragma once

// The dial-up entry and the dial (platform/dialup/DialUp.h): the entry is written before every
// dial, with its pre-shared key; user name and password travel with the dial itself.
#include "platform/dialup/DialUp.h"
#include "platform/ui/WindowHandle.h"
#include "tunnel/ConnectThread.h"

#include <QString>

#include <atomic>

// The process's one connection: 0 until a dial of the current attempt has come up, set back to 0
// by whoever hangs it up (HangUpConnection). A pending dial's handle is its attempt's hConn.
extern std::atomic<DialConnection> g_hDialConn;
// Set by the main window when the dial timer fires; cleared at the start of every connect attempt.
extern std::atomic<bool> g_bDialTimedOut;

// The dial timer, armed on the main window around the dial.
constexpr unsigned TIMER_DIAL_TIMEOUT = 1003;
constexpr unsigned DIAL_TIMEOUT_MS = 120000;
// The code the dial reports when the timer ended it.
constexpr unsigned CONNECT_DIAL_TIMED_OUT = 800;

// The entry for a gateway under the attempt's route record: a full tunnel (default route through
// it) only when the whitelist is exactly the service host routes, else a split tunnel.
DialUpEntry BuildVpnEntry(const QString& entryName, const QString& gateway, const ROUTE_INFO& route);

// Writes the entry, then its pre-shared key, each unless the attempt was abandoned; a failure of
// either is logged and the dial still goes ahead. userName and password are not stored.
void CreateVpnEntry(CONNECT_INFO& attempt, const QString& entryName, const QString& gateway,
                    const QString& userName, const QString& password, const QString& psk);

// Dials the entry on the calling worker unless the attempt was abandoned, with timer 1003 armed on
// the attempt's window (the window kills it when it handles the attempt's report), and reports:
// WM_CONNECT_RESULT 0 when up, 800 when the dial timer ended it, else the dial's error code
// (logged). An abandoned attempt reports nothing, and a tunnel that came up anyway is hung up.
void DialVpnEntry(CONNECT_INFO& attempt, const QString& entryName, const QString& userName,
                  const QString& password);

// Hangs up the connection when there is one and sets the handle back to 0 (the window's Stop,
// failure, link-lost, timeout and close paths).
void HangUpConnection();
