#pragma once

// The route record: what the last successful route-information request of this process said,
// and the name of the dial-up entry. One instance for the process, read and written on the main
// window's thread only: a connect worker works on a copy handed to it with its attempt and the
// window takes the route fields back with the attempt's last message (CONNECT_INFO).
#include <QString>

#include <cstdint>

// The route modes of the service; any other value (ROUTE_MODE_NONE before the first route
// information) means no route lists are in force.
constexpr std::int32_t ROUTE_MODE_BLACKLIST = -1;
constexpr std::int32_t ROUTE_MODE_BOTH = 0;
constexpr std::int32_t ROUTE_MODE_WHITELIST = 1;
constexpr std::int32_t ROUTE_MODE_NONE = 99;

struct ROUTE_INFO {
    std::int32_t ipSetMode = ROUTE_MODE_NONE;
    QString strWhiteList; // the service's entries as sent, comma-separated, plus the service host routes in
                          // modes 0 and 1
    QString strBlackList; // the service's entries as sent, comma-separated
    QString strEntryName = QStringLiteral("Quorvane_L2TP");
};

extern ROUTE_INFO g_routeInfo;

// The service's own two servers, always reached through the tunnel when a whitelist is in force.
// Addresses of a documentation prefix: the demo and the tests never route real traffic to them.
inline constexpr const char* kServiceHost1 = "192.0.2.10";
inline constexpr const char* kServiceHost2 = "192.0.2.11";

// The text appended to the whitelist in modes 0 and 1: ", 192.0.2.10/32, 192.0.2.11/32". A
// whitelist that is exactly this text counts as no whitelist at all (a full tunnel).
QString ServiceHostRoutes();

// Whether the lists of the record's mode give the route service something to add: mode -1 and a
// blacklist, mode 1 and a whitelist, or mode 0 and either.
bool HasRoutesToAdd(const ROUTE_INFO& routes);

// A list as the log shows it: "[]" when empty, the text itself below 21 characters, else its first
// 20 characters and "...".
QString ShortenListForDisplay(const QString& list);
