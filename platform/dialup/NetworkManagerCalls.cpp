/*
 * Blocking helpers for talking to NetworkManager over a QDBusConnection. Call turns any answer
 * into a Reply. GetProperty goes through the properties interface's Get and unwraps the result,
 * and AddressOfIp4Config reads AddressData through it. NameOnBus asks the bus daemon directly, and
 * WaitUntil and WaitForName poll it on the layer's clock.
 */
#include "platform/dialup/NetworkManagerCalls.h"

#include "platform/Seams.h"
#include "platform/dialup/NetworkManagerProfile.h"
#include "platform/time/Clock.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include <pwd.h>
#include <unistd.h>

namespace nmbus {

Reply Call(const QDBusConnection& bus, const QString& path, const QString& iface, const QString& method,
           const QList<QVariant>& args, int timeoutMs) {
    QDBusMessage msg = QDBusMessage::createMethodCall(kService, path, iface, method);
    msg.setArguments(args);
    const QDBusMessage answer = bus.call(msg, QDBus::Block, timeoutMs);
    Reply reply;
    if (answer.type() == QDBusMessage::ReplyMessage) {
        reply.ok = true;
        reply.args = answer.arguments();
    } else {
        reply.errorName = answer.errorName();
        reply.errorText = answer.errorMessage();
        // A failure without an error name, such as no answer at all, is reported as Disconnected,
        // so a failed Reply always carries a name to match on.
        if (reply.errorName.isEmpty())
            reply.errorName = QStringLiteral("org.freedesktop.DBus.Error.Disconnected");
    }
    return reply;
}

QVariant GetProperty(const QDBusConnection& bus, const QString& path, const QString& iface,
                     const QString& name, Reply* failure) {
    Reply r = Call(bus, path, kPropertiesInterface, QStringLiteral("Get"), {iface, name});
    // A successful reply without arguments also counts as failure, and `failure` then holds a
    // Reply whose ok is true.
    if (!r.ok || r.args.isEmpty()) {
        if (failure)
            *failure = r;
        return {};
    }
    // Get answers with a value wrapped in QDBusVariant; the inner QVariant is returned.
    return r.args.first().value<QDBusVariant>().variant();
}

QString ObjectPathOf(const QVariant& v) {
    return v.value<QDBusObjectPath>().path();
}

QString LocalUserName() {
    const uid_t uid = getuid();
    passwd pw{};
    passwd* found = nullptr;
    // getpwuid_r keeps the entry's strings in this buffer. When the buffer is too small or the uid
    // has no entry, the uid's digits are returned instead, for example "1000".
    char buffer[4096];
    if (getpwuid_r(uid, &pw, buffer, sizeof buffer, &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}

QString AddressOfIp4Config(const QDBusConnection& bus, const QString& configPath) {
    if (configPath.isEmpty() || configPath == "/")
        return {};
    const QVariant data = GetProperty(bus, configPath, kIp4Interface, QStringLiteral("AddressData"));
    // An invalid QVariant from a failed Get, or any value that is not a D-Bus structure, gives an
    // empty text.
    if (!data.canConvert<QDBusArgument>())
        return {};
    const NmVariantMapList list = qdbus_cast<NmVariantMapList>(data.value<QDBusArgument>());
    // Entries without a non-empty "address" are skipped, so the first usable one wins.
    for (const QVariantMap& entry : list) {
        const QString address = entry.value(QStringLiteral("address")).toString();
        if (!address.isEmpty())
            return address;
    }
    return {};
}

QDBusConnection ConnectSystemBus(const QString& connectionName) {
    const QString address = CurrentSeams().systemBus;
    // An empty systemBus seam means the real system bus.
    return address.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SystemBus, connectionName)
                             : QDBusConnection::connectToBus(address, connectionName);
}

QString DescribeError(const Reply& r) {
    return r.errorText.isEmpty() ? r.errorName : QStringLiteral("%1 (%2)").arg(r.errorText, r.errorName);
}

bool NameOnBus(const QDBusConnection& bus, const QString& name) {
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    ask.setArguments({name});
    const QDBusMessage owned = bus.call(ask, QDBus::Block, CALL_TIMEOUT_MS);
    // A failed or timed-out call counts as not owned.
    return owned.type() == QDBusMessage::ReplyMessage && owned.arguments().value(0).toBool();
}

bool WaitUntil(const std::function<bool()>& ready, std::int64_t boundMs, const std::function<bool()>& stop,
               const std::function<void()>& firstMiss) {
    // With boundMs 1000, it looks at 0, 250, 500, 750 and 1000 ms, which is five looks and four
    // sleeps, then returns false. firstMiss runs before stop is checked, so it runs even when stop
    // already holds.
    for (std::int64_t waited = 0;; waited += LOOK_AGAIN_MS) {
        if (ready())
            return true;
        if (waited == 0 && firstMiss)
            firstMiss();
        if (stop())
            return false;
        if (waited >= boundMs)
            return false;
        SleepMs(LOOK_AGAIN_MS);
    }
}

bool WaitForName(const QDBusConnection& bus, const QString& name, bool owned, std::int64_t boundMs,
                 const std::function<bool()>& stop, const std::function<void()>& firstMiss) {
    return WaitUntil([&] { return NameOnBus(bus, name) == owned; }, boundMs, stop, firstMiss);
}

} // namespace nmbus
