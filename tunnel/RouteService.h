#pragma once

// The client's contact with the route helper (quorvane-routed), which changes the kernel's
// routes for the tunnel on the user's behalf.
//
// CallRouteService makes one call per use, on the calling (window) thread, as a component
// would be created and released for each call: it finds the helper's socket, connects, sends
// the request, waits for the answer, and writes one log record (log and list) for the outcome.
// The wait is bounded by kRouteServiceWaitMs of the platform clock: a helper that hangs costs
// the window at most that, and the call then fails with the time-out code. Nothing is retried.
//
// The helper's socket is $QUORVANE_ROUTED_SOCKET, else /run/quorvane/routed.sock.
#include "platform/Types.h"

#include <QString>

enum RouteServiceOperation { AddRoute, RemoveRoute };

// The window is kept at most this long (the helper installs 100,000 routes in well under it).
constexpr std::int64_t kRouteServiceWaitMs = 3000;

// AddRoute sends blackList, whiteList, entryName and ipSetMode; RemoveRoute sends blackList
// only. Returns the last failure code or 0; no caller needs it.
HRESULT CallRouteService(RouteServiceOperation operation, const QString& blackList, const QString& whiteList,
                         const QString& entryName, int ipSetMode);

// The helper's answer to a check whose routes are not all in place.
constexpr HRESULT ROUTE_SERVICE_ROUTES_MISSING = static_cast<HRESULT>(0x80070490u);

// Asks the helper whether every route this process asked for is still in the table, as cheaply
// as a request goes (no change, no log record unless the call itself fails): 0 when they are,
// ROUTE_SERVICE_ROUTES_MISSING when some are not, or the failure code of the call. Bounded like
// CallRouteService; for workers (the connection monitor), not the window's thread.
HRESULT CheckRouteService();

// The socket path the next call will use.
QString RouteServiceSocketPath();
