#pragma once

// Calls on NetworkManager's bus as the dial-up backend makes them: a method call with a time-out
// and its answer, a property, the address of an IP configuration, whether a name is on the bus and
// a bounded wait for a name to come or go (on the layer's clock).
#include "platform/dialup/NetworkManagerNames.h"

#include <QDBusConnection>
#include <QList>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>

namespace nmbus {

using namespace nmnames;

constexpr int CALL_TIMEOUT_MS = 10000;
// How often the waits look again, on the clock.
constexpr std::int64_t LOOK_AGAIN_MS = 250;

struct Reply {
    bool ok = false;
    QList<QVariant> args;
    QString errorName;
    QString errorText;
};

// A call to NetworkManager that blocks the calling thread for at most timeoutMs.
Reply Call(const QDBusConnection& bus, const QString& path, const QString& iface, const QString& method,
           const QList<QVariant>& args = {}, int timeoutMs = CALL_TIMEOUT_MS);

// A property's value (unwrapped from its variant), or an invalid QVariant with the error in reply.
QVariant GetProperty(const QDBusConnection& bus, const QString& path, const QString& iface,
                     const QString& name, Reply* failure = nullptr);

QString ObjectPathOf(const QVariant& v);

// The name of the user this process runs as (its uid in digits when it has no name).
QString LocalUserName();

// The first IPv4 address of an IP configuration object, or an empty text.
QString AddressOfIp4Config(const QDBusConnection& bus, const QString& configPath);

// The system bus, or the bus of the systemBus seam, on a connection of the given name.
QDBusConnection ConnectSystemBus(const QString& connectionName);

// NetworkManager's words for a failed call, for the log.
QString DescribeError(const Reply& r);

// Whether a name has an owner on the bus. Asked of the bus daemon by a plain call: the
// connection's interface object belongs to another thread.
bool NameOnBus(const QDBusConnection& bus, const QString& name);

// Looks every LOOK_AGAIN_MS of the clock, for at most boundMs, until `ready` holds. `firstMiss`
// runs once when the first look finds it not; `stop` ends the wait early. True when it held.
bool WaitUntil(const std::function<bool()>& ready, std::int64_t boundMs, const std::function<bool()>& stop,
               const std::function<void()>& firstMiss = {});

// Waits until the name is owned (owned true) or has no owner (owned false), looking every
// LOOK_AGAIN_MS of the clock for at most boundMs. `firstMiss` runs once when the first look
// finds it otherwise; `stop` ends the wait early. True when the name came (or went).
bool WaitForName(const QDBusConnection& bus, const QString& name, bool owned, std::int64_t boundMs,
                 const std::function<bool()>& stop, const std::function<void()>& firstMiss = {});

} // namespace nmbus
