#include "services/routed/NetworkManagerLookup.h"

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
#include <netinet/in.h>

using NmSettingsMap = QMap<QString, QVariantMap>;
using NmVariantMaps = QList<QVariantMap>;
Q_DECLARE_METATYPE(NmSettingsMap)
Q_DECLARE_METATYPE(NmVariantMaps)

namespace routed {

namespace {

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kActive = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString kVpn = QStringLiteral("org.freedesktop.NetworkManager.VPN.Connection");
const QString kIp4 = QStringLiteral("org.freedesktop.NetworkManager.IP4Config");
const QString kConnection = QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// Calls on one bus connection, each within what is left of the look-up's time.
class Calls {
public:
    Calls(QDBusConnection bus, int timeoutMs) : m_bus(std::move(bus)), m_timeoutMs(timeoutMs) { m_clock.start(); }

    bool TimedOut() const { return m_clock.elapsed() >= m_timeoutMs; }
    QString Error() const { return m_error; }

    QVariantList Call(const QString& path, const QString& interface, const QString& method,
                      const QVariantList& args = {}) {
        const qint64 left = m_timeoutMs - m_clock.elapsed();
        if (left <= 0) {
            m_error = QStringLiteral("NetworkManager did not answer within %1 ms").arg(m_timeoutMs);
            return {};
        }
        QDBusMessage call = QDBusMessage::createMethodCall(kService, path, interface, method);
        call.setArguments(args);
        const QDBusMessage reply = m_bus.call(call, QDBus::Block, static_cast<int>(left));
        if (reply.type() != QDBusMessage::ReplyMessage) {
            const bool noAnswer = TimedOut() || reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.NoReply") ||
                                  reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.Timeout");
            m_error = noAnswer ? QStringLiteral("NetworkManager did not answer within %1 ms").arg(m_timeoutMs)
                               : reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
            return {};
        }
        return reply.arguments();
    }

    QVariant Get(const QString& path, const QString& interface, const QString& name) {
        const QVariantList out = Call(path, kProperties, QStringLiteral("Get"), {interface, name});
        return out.isEmpty() ? QVariant() : out.first().value<QDBusVariant>().variant();
    }

private:
    QDBusConnection m_bus;
    int m_timeoutMs;
    QElapsedTimer m_clock;
    QString m_error;
};

QString ObjectPath(const QVariant& value) {
    return value.value<QDBusObjectPath>().path();
}

// The interface of this network namespace holding the IPv4 address.
std::string InterfaceHolding(const QString& address) {
    in_addr wanted{};
    if (inet_pton(AF_INET, address.toLatin1().constData(), &wanted) != 1)
        return {};
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    std::string found;
    for (ifaddrs* a = list; a; a = a->ifa_next)
        if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET &&
            reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr == wanted.s_addr) {
            found = a->ifa_name;
            break;
        }
    freeifaddrs(list);
    return found;
}

} // namespace

VpnTunnel FindNetworkManagerVpn(const std::string& name, const std::string& user, int timeoutMs) {
    static std::once_flag registered;
    std::call_once(registered, [] {
        qDBusRegisterMetaType<NmSettingsMap>();
        qDBusRegisterMetaType<NmVariantMaps>();
    });
    static std::atomic<unsigned> counter{0};
    const QString connectionName = QStringLiteral("routed-lookup-%1").arg(++counter);
    VpnTunnel result;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SystemBus, connectionName);
        if (!bus.isConnected()) {
            result.error = "no system bus: " + bus.lastError().message().toStdString();
        } else {
            Calls calls(bus, timeoutMs);
            const QVariant actives = calls.Get(kPath, QStringLiteral("org.freedesktop.NetworkManager"),
                                               QStringLiteral("ActiveConnections"));
            for (const QDBusObjectPath& p : qdbus_cast<QList<QDBusObjectPath>>(actives)) {
                if (!calls.Get(p.path(), kActive, QStringLiteral("Vpn")).toBool() ||
                    calls.Get(p.path(), kActive, QStringLiteral("Id")).toString() != QString::fromStdString(name) ||
                    calls.Get(p.path(), kVpn, QStringLiteral("VpnState")).toUInt() != 5) // activated
                    continue;
                const QString config = ObjectPath(calls.Get(p.path(), kActive, QStringLiteral("Ip4Config")));
                QString address;
                for (const QVariantMap& entry :
                     qdbus_cast<NmVariantMaps>(calls.Get(config, kIp4, QStringLiteral("AddressData"))))
                    if (address.isEmpty())
                        address = entry.value(QStringLiteral("address")).toString();
                const std::string device = address.isEmpty() ? std::string() : InterfaceHolding(address);
                if (device.empty())
                    continue;
                const QString profile = ObjectPath(calls.Get(p.path(), kActive, QStringLiteral("Connection")));
                const QVariantList settings = calls.Call(profile, kConnection, QStringLiteral("GetSettings"));
                VpnTunnel candidate;
                candidate.found = true;
                candidate.device = device;
                if (settings.isEmpty()) // whose connection it is stays unknown: nobody's
                    candidate.error = calls.Error().toStdString();
                else
                    for (const QString& permission : qdbus_cast<NmSettingsMap>(settings.first())
                                                         .value(QStringLiteral("connection"))
                                                         .value(QStringLiteral("permissions"))
                                                         .toStringList()) {
                        // "user:<name>:" (the last part is reserved and empty)
                        const QStringList parts = permission.split(u':');
                        if (parts.size() >= 2 && parts[0] == QStringLiteral("user") && !parts[1].isEmpty())
                            candidate.users.push_back(parts[1].toStdString());
                    }
                // Two users may each have a connection of that name up: the caller's is the one.
                const bool callers = std::find(candidate.users.begin(), candidate.users.end(), user) !=
                                     candidate.users.end();
                if (!result.found || callers)
                    result = std::move(candidate);
                if (callers)
                    break;
            }
            if (!result.found && result.error.empty())
                result.error = calls.Error().toStdString();
        }
    }
    QDBusConnection::disconnectFromBus(connectionName);
    return result;
}

} // namespace routed
