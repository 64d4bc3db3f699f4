/*
 * Holds the process's one route record and three helpers over route text: the service host suffix,
 * whether a mode has routes to add, and a list shortened for the log.
 */
#include "tunnel/RouteRecord.h"

ROUTE_INFO g_routeInfo;

QString ServiceHostRoutes() {
    return QStringLiteral(", %1/32, %2/32").arg(QLatin1String(kServiceHost1), QLatin1String(kServiceHost2));
}

QString ShortenListForDisplay(const QString& list) {
    if (list.isEmpty())
        return QStringLiteral("[]");
    // Example: a 20-character list comes back whole, while a 21-character one becomes its first 20
    // characters plus "...".
    if (list.size() < 21)
        return list;
    return list.left(20) + QStringLiteral("...");
}

bool HasRoutesToAdd(const ROUTE_INFO& r) {
    switch (r.ipSetMode) {
    case ROUTE_MODE_BLACKLIST:
        return !r.strBlackList.isEmpty();
    case ROUTE_MODE_WHITELIST:
        return !r.strWhiteList.isEmpty();
    case ROUTE_MODE_BOTH:
        return !r.strBlackList.isEmpty() || !r.strWhiteList.isEmpty();
    default:
        return false;
    }
}
