/*
 * Looks up VPN connections that NetworkManager has active, over the system D-Bus, either to find
 * one by name for a user or to end one. Each look-up opens a system-bus connection of its own
 * through WithSystemBus and hands a Calls object to its body. Calls spends a single time budget
 * across every call it makes and keeps the last failure's text. FindNetworkManagerVpn filters
 * active connections by Vpn, Id and VpnState, finds the carrying interface from the first
 * Ip4Config address, then reads the profile's permitted users. EndNetworkManagerVpn adds checks on
 * the device index, sole ownership and the profile type before it deactivates a connection.
 */
#include "services/routed/NetworkManagerLookup.h"

#include "platform/dialup/NetworkManagerNames.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <ifaddrs.h>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>

using NmSettingsMap = QMap<QString, QVariantMap>;
using NmVariantMaps = QList<QVariantMap>;
// These declarations let QVariant hold the settings map and the AddressData list; RegisterTypes
// later adds their D-Bus marshalling so that qdbus_cast can decode replies into them.
Q_DECLARE_METATYPE(NmSettingsMap)
Q_DECLARE_METATYPE(NmVariantMaps)

namespace routed {

namespace {

using nmnames::kActiveInterface;
using nmnames::kConnectionInterface;
using nmnames::kIp4Interface;
using nmnames::kPath;
using nmnames::kPropertiesInterface;
using nmnames::kService;
using nmnames::kVpnInterface;

// Calls on one bus connection, each within what is left of the look-up's time.
class Calls {
public:
    // The clock starts here, so the budget covers the whole look-up rather than each call
    // separately.
    Calls(QDBusConnection bus, int timeoutMs) : m_bus(std::move(bus)), m_timeoutMs(timeoutMs) { m_clock.start(); }

    bool TimedOut() const { return m_clock.elapsed() >= m_timeoutMs; }
    QString Error() const { return m_error; }
    bool LastOk() const { return m_lastOk; }

    // Gives each call only what is left of the budget: with 2000 ms allowed and 1500 ms already
    // spent, the next call waits at most 500 ms. On failure it returns an empty list, and m_error
    // keeps that reason until a later failure replaces it, because a success never clears it.
    QVariantList Call(const QString& path, const QString& interface, const QString& method,
                      const QVariantList& args = {}) {
        m_lastOk = false;
        const qint64 left = m_timeoutMs - m_clock.elapsed();
        if (left <= 0) {
            m_error = QStringLiteral("NetworkManager did not answer within %1 ms").arg(m_timeoutMs);
            return {};
        }
        QDBusMessage call = QDBusMessage::createMethodCall(kService, path, interface, method);
        call.setArguments(args);
        const QDBusMessage reply = m_bus.call(call, QDBus::Block, static_cast<int>(left));
        if (reply.type() != QDBusMessage::ReplyMessage) {
            // Running out of budget, NoReply and Timeout all get the same "did not answer"
            // wording; any other error keeps its D-Bus name and message.
            const bool noAnswer = TimedOut() || reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.NoReply") ||
                                  reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.Timeout");
            m_error = noAnswer ? QStringLiteral("NetworkManager did not answer within %1 ms").arg(m_timeoutMs)
                               : reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
            return {};
        }
        m_lastOk = true;
        return reply.arguments();
    }

    // Properties.Get answers with one variant wrapped in QDBusVariant, which is unwrapped here; a
    // failed call gives an invalid QVariant, which reads as false, 0 or empty to callers that do
    // not check it.
    QVariant Get(const QString& path, const QString& interface, const QString& name) {
        const QVariantList out = Call(path, kPropertiesInterface, QStringLiteral("Get"), {interface, name});
        return out.isEmpty() ? QVariant() : out.first().value<QDBusVariant>().variant();
    }

private:
    QDBusConnection m_bus;
    int m_timeoutMs;
    QElapsedTimer m_clock;
    QString m_error;
    bool m_lastOk = false;
};

QString ObjectPath(const QVariant& value) {
    return value.value<QDBusObjectPath>().path();
}

// The interface of this network namespace holding the IPv4 address.
std::string InterfaceHolding(const QString& address) {
    in_addr wanted{};
    // Anything other than a plain IPv4 literal makes inet_pton return something other than 1,
    // which gives "no interface".
    if (inet_pton(AF_INET, address.toLatin1().constData(), &wanted) != 1)
        return {};
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    std::string found;
    // The first interface found in getifaddrs order wins; both sides are compared in network byte
    // order.
    for (ifaddrs* a = list; a; a = a->ifa_next)
        if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET &&
            reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr == wanted.s_addr) {
            found = a->ifa_name;
            break;
        }
    freeifaddrs(list);
    return found;
}

// The device that carries an active connection: the interface holding the first address of its
// Ip4Config (empty when it has none, or no interface here holds it).
std::string DeviceOf(Calls& calls, const QString& active) {
    const QString config = ObjectPath(calls.Get(active, kActiveInterface, QStringLiteral("Ip4Config")));
    // NetworkManager uses "/" as the path of no object, which here means the connection has no
    // IPv4 configuration.
    if (config.isEmpty() || config == QStringLiteral("/"))
        return {};
    QString address;
    // Only the first non-empty address is kept; any later entries are skipped.
    for (const QVariantMap& entry :
         qdbus_cast<NmVariantMaps>(calls.Get(config, kIp4Interface, QStringLiteral("AddressData"))))
        if (address.isEmpty())
            address = entry.value(QStringLiteral("address")).toString();
    return address.isEmpty() ? std::string() : InterfaceHolding(address);
}

// The users a profile's connection.permissions name ("user:<name>:", the last part reserved).
std::vector<std::string> PermittedUsers(const NmSettingsMap& settings) {
    std::vector<std::string> users;
    for (const QString& permission :
         settings.value(QStringLiteral("connection")).value(QStringLiteral("permissions")).toStringList()) {
        // For example "user:alice:" splits into "user", "alice" and an empty part, so alice is
        // taken. Entries of another kind, or with an empty name, are skipped.
        const QStringList parts = permission.split(u':');
        if (parts.size() >= 2 && parts[0] == QStringLiteral("user") && !parts[1].isEmpty())
            users.push_back(parts[1].toStdString());
    }
    return users;
}

void RegisterTypes() {
    // call_once makes the registration happen once, even when look-ups start on several threads
    // together.
    static std::once_flag registered;
    std::call_once(registered, [] {
        qDBusRegisterMetaType<NmSettingsMap>();
        qDBusRegisterMetaType<NmVariantMaps>();
    });
}

// Runs `ask` with calls on a system bus connection of its own, closed afterwards; false (with the
// reason in `error`) when there is no system bus.
template <typename F> bool WithSystemBus(int timeoutMs, std::string& error, F&& ask) {
    RegisterTypes();
    // A distinct name for each look-up keeps concurrent look-ups from sharing, or disconnecting,
    // each other's connection.
    static std::atomic<unsigned> counter{0};
    const QString connectionName = QStringLiteral("routed-nm-%1").arg(++counter);
    bool connected = false;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SystemBus, connectionName);
        connected = bus.isConnected();
        if (!connected) {
            error = "no system bus: " + bus.lastError().message().toStdString();
        } else {
            Calls calls(bus, timeoutMs);
            ask(calls);
        }
    }
    QDBusConnection::disconnectFromBus(connectionName);
    return connected;
}

} // namespace

VpnTunnel FindNetworkManagerVpn(const std::string& name, const std::string& user, int timeoutMs) {
    VpnTunnel result;
    WithSystemBus(timeoutMs, result.error, [&](Calls& calls) {
        const QVariant actives = calls.Get(kPath, nmnames::kInterface, QStringLiteral("ActiveConnections"));
        for (const QDBusObjectPath& p : qdbus_cast<QList<QDBusObjectPath>>(actives)) {
            // The conditions short-circuit, so a connection that is not a VPN costs one property
            // call. A failed Get reads as false or empty, which skips the connection.
            if (!calls.Get(p.path(), kActiveInterface, QStringLiteral("Vpn")).toBool() ||
                calls.Get(p.path(), kActiveInterface, QStringLiteral("Id")).toString() !=
                    QString::fromStdString(name) ||
                calls.Get(p.path(), kVpnInterface, QStringLiteral("VpnState")).toUInt() != 5) // activated
                continue;
            const std::string device = DeviceOf(calls, p.path());
            if (device.empty())
                continue;
            const QString profile =
                ObjectPath(calls.Get(p.path(), kActiveInterface, QStringLiteral("Connection")));
            const QVariantList settings =
                calls.Call(profile, kConnectionInterface, QStringLiteral("GetSettings"));
            VpnTunnel candidate;
            candidate.found = true;
            candidate.device = device;
            // With no settings the users list stays empty, so such a tunnel can be chosen only as
            // the first one found and never as the caller's.
            if (settings.isEmpty()) // whose connection it is stays unknown: nobody's
                candidate.error = calls.Error().toStdString();
            else
                candidate.users = PermittedUsers(qdbus_cast<NmSettingsMap>(settings.first()));
            // Two users may each have a connection of that name up: the caller's is the one.
            const bool callers =
                std::find(candidate.users.begin(), candidate.users.end(), user) != candidate.users.end();
            // Keeps the first match unless a later one is the caller's. For example, if two "work"
            // tunnels are up, the first permitted to bob and the second to alice, then a look-up
            // for alice returns the second, and one for carol returns the first.
            if (!result.found || callers)
                result = std::move(candidate);
            if (callers)
                break;
        }
        // With nothing found, the reason is the last failed call's text, if any call failed.
        if (!result.found && result.error.empty())
            result.error = calls.Error().toStdString();
    });
    return result;
}

VpnEnding EndNetworkManagerVpn(const std::string& name, const std::string& user, const std::string& device,
                               int deviceIndex, int timeoutMs) {
    VpnEnding result;
    // Any empty argument ends nothing and returns no error.
    if (name.empty() || user.empty() || device.empty())
        return result;
    WithSystemBus(timeoutMs, result.error, [&](Calls& calls) {
        const QVariant actives = calls.Get(kPath, nmnames::kInterface, QStringLiteral("ActiveConnections"));
        // An invalid value means the Get itself failed, as opposed to an empty list of active
        // connections.
        if (!actives.isValid()) {
            result.error = calls.Error().toStdString();
            return;
        }
        for (const QDBusObjectPath& p : qdbus_cast<QList<QDBusObjectPath>>(actives)) {
            // A VPN connection of that name on the very device the owner's routes went through:
            // the same name and the same interface index (a device made later has a new index,
            // even under the old name).
            if (!calls.Get(p.path(), kActiveInterface, QStringLiteral("Vpn")).toBool() ||
                calls.Get(p.path(), kActiveInterface, QStringLiteral("Id")).toString() !=
                    QString::fromStdString(name))
                continue;
            const std::string carrier = DeviceOf(calls, p.path());
            // if_nametoindex gives 0 for an unknown name, so a vanished device never matches a
            // valid deviceIndex.
            if (carrier != device || static_cast<int>(if_nametoindex(carrier.c_str())) != deviceIndex)
                continue;
            // Of the client's kind of profile (an L2TP VPN) and permitted to the owner alone.
            const QString profile =
                ObjectPath(calls.Get(p.path(), kActiveInterface, QStringLiteral("Connection")));
            const QVariantList answer =
                calls.Call(profile, kConnectionInterface, QStringLiteral("GetSettings"));
            if (answer.isEmpty())
                continue; // whose it is cannot be told: not ours to end
            const NmSettingsMap settings = qdbus_cast<NmSettingsMap>(answer.first());
            const std::vector<std::string> users = PermittedUsers(settings);
            // A profile that names nobody is refused here, as is one that also names another user.
            const bool ownersAlone =
                !users.empty() &&
                std::all_of(users.begin(), users.end(), [&](const std::string& u) { return u == user; });
            if (!ownersAlone ||
                settings.value(QStringLiteral("connection")).value(QStringLiteral("type")).toString() !=
                    QStringLiteral("vpn") ||
                settings.value(QStringLiteral("vpn")).value(QStringLiteral("service-type")).toString() !=
                    QLatin1String(nmnames::kL2tpServiceType))
                continue;
            // The loop goes on after this call, so several matching connections can each be ended;
            // a later failure overwrites an earlier failure's text.
            calls.Call(kPath, nmnames::kInterface, QStringLiteral("DeactivateConnection"),
                       {QVariant::fromValue(QDBusObjectPath(p.path()))});
            if (calls.LastOk())
                result.ended.push_back(p.path().toStdString());
            else
                result.error = "deactivating " + p.path().toStdString() + ": " + calls.Error().toStdString();
        }
        // The timeout is reported only when nothing was ended and no other reason was recorded.
        if (result.ended.empty() && result.error.empty() && calls.TimedOut())
            result.error = calls.Error().toStdString();
    });
    return result;
}

} // namespace routed
