/*
 * Starts a private dbus-daemon, opens one named control connection to it, and can launch the fake
 * as a child process whose system bus is that daemon, then waits until the fake owns the
 * NetworkManager name. Every later call reaches the bus through that named connection, looked up
 * by name, so Start must succeed first. Most calls go through Control, a blocking call of up to 10
 * s on the fake's test interface, and unpack the reply's first argument, giving an empty value
 * when there is none.
 */
#include "nm/FakeNetworkManager.h"

#include "support/BusDaemon.h"

#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QThread>

namespace {
const QString NM = QStringLiteral("org.freedesktop.NetworkManager");
const QString NM_PATH = QStringLiteral("/org/freedesktop/NetworkManager");
const QString CONTROL = QStringLiteral("test.FakeNetworkManager");
const QString CONTROL_CONNECTION = QStringLiteral("fake-networkmanager-control");
} // namespace

// Qt reuses a live connection of the same name, so dropping it here lets the next instance's Start
// connect to its own new bus.
FakeNetworkManager::~FakeNetworkManager() {
    QDBusConnection::disconnectFromBus(CONTROL_CONNECTION);
    EndProcesses({&m_fake, &m_bus});
}

bool FakeNetworkManager::Start(bool withFake) {
    if (!StartBusDaemon(m_bus, {QStringLiteral("--session")}, m_address, m_error))
        return false;
    // The deadline starts before the fake is launched, so its start-up time also counts against
    // the 10 s wait for the name.
    QDeadlineTimer deadline(10000);
    QDBusConnection control = QDBusConnection::connectToBus(m_address, CONTROL_CONNECTION);
    if (!control.isConnected()) {
        m_error = QStringLiteral("cannot connect to the private bus");
        return false;
    }
    if (!withFake)
        return true;

    // Forwarded channels put the fake's own output into the test's output.
    m_fake.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_address); // the fake's "system bus"
    m_fake.setProcessEnvironment(env);
    m_fake.start(QStringLiteral(QUORVANE_PYTHON3), {QStringLiteral(QUORVANE_FAKE_NM)});
    if (!m_fake.waitForStarted(10000)) {
        m_error = QStringLiteral("the fake does not start: ") + m_fake.errorString();
        return false;
    }
    // Polls every 20 ms. If the fake exits before taking the name, the loop stops early and
    // reports the same error as a timeout.
    while (!deadline.hasExpired()) {
        if (control.interface()->isServiceRegistered(NM).value())
            return true;
        if (m_fake.state() == QProcess::NotRunning)
            break;
        QThread::msleep(20);
    }
    m_error = QStringLiteral("the fake NetworkManager never took its name");
    return false;
}

// A failed or timed-out call returns an error message with no arguments. Callers check for that
// and return an empty result.
QDBusMessage FakeNetworkManager::Control(const QString& method, const QList<QVariant>& args) {
    QDBusMessage msg = QDBusMessage::createMethodCall(NM, NM_PATH, CONTROL, method);
    msg.setArguments(args);
    return QDBusConnection(CONTROL_CONNECTION).call(msg, QDBus::Block, 10000);
}

void FakeNetworkManager::SetScript(const QString& json) {
    Control(QStringLiteral("SetScript"), {json});
}

QStringList FakeNetworkManager::Journal() {
    const QDBusMessage reply = Control(QStringLiteral("Journal"));
    return reply.arguments().isEmpty() ? QStringList() : reply.arguments().first().toStringList();
}

int FakeNetworkManager::JournalCount(const QString& prefix) {
    int count = 0;
    for (const QString& line : Journal()) {
        if (line.startsWith(prefix))
            ++count;
    }
    return count;
}

// Each poll fetches the whole journal again. For example, a count of 2 with one matching line
// keeps waiting until a second line appears or time runs out.
bool FakeNetworkManager::WaitForJournal(const QString& prefix, int count, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (JournalCount(prefix) >= count)
            return true;
        QThread::msleep(10);
    }
    return false;
}

QJsonObject FakeNetworkManager::Dump(const QString& profilePath) {
    const QDBusMessage reply =
        Control(QStringLiteral("Dump"), {QVariant::fromValue(QDBusObjectPath(profilePath))});
    return reply.arguments().isEmpty()
               ? QJsonObject()
               : QJsonDocument::fromJson(reply.arguments().first().toString().toUtf8()).object();
}

QJsonObject FakeNetworkManager::AnsweredSecrets() {
    const QDBusMessage reply = Control(QStringLiteral("AnsweredSecrets"));
    return reply.arguments().isEmpty()
               ? QJsonObject()
               : QJsonDocument::fromJson(reply.arguments().first().toString().toUtf8()).object();
}

unsigned FakeNetworkManager::Agents() {
    const QDBusMessage reply = Control(QStringLiteral("Agents"));
    // A failed call gives 999 rather than 0, so a test expecting no agents cannot pass on a call
    // that never got an answer.
    return reply.arguments().isEmpty() ? 999u : reply.arguments().first().toUInt();
}

QStringList FakeNetworkManager::ActiveConnections() {
    // Reads the standard Properties interface instead of the fake's control interface. The reply
    // wraps a variant that holds an array of object paths.
    QDBusMessage msg = QDBusMessage::createMethodCall(
        NM, NM_PATH, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    msg.setArguments({NM, QStringLiteral("ActiveConnections")});
    const QDBusMessage reply = QDBusConnection(CONTROL_CONNECTION).call(msg, QDBus::Block, 10000);
    QStringList paths;
    if (reply.arguments().isEmpty())
        return paths;
    const QVariant value = reply.arguments().first().value<QDBusVariant>().variant();
    for (const QDBusObjectPath& p : qdbus_cast<QList<QDBusObjectPath>>(value))
        paths << p.path();
    return paths;
}

void FakeNetworkManager::Drop(const QString& activePath) {
    Control(QStringLiteral("Drop"), {QVariant::fromValue(QDBusObjectPath(activePath))});
}

QString FakeNetworkManager::AddActiveVpn(const QString& name, const QString& address,
                                         const QStringList& permissions) {
    const QDBusMessage reply = Control(QStringLiteral("AddActiveVpn"), {name, address, permissions});
    return reply.arguments().isEmpty() ? QString()
                                       : reply.arguments().first().value<QDBusObjectPath>().path();
}

QString FakeNetworkManager::AddActive(const QJsonObject& wanted) {
    const QDBusMessage reply = Control(
        QStringLiteral("AddActive"), {QString::fromUtf8(QJsonDocument(wanted).toJson(QJsonDocument::Compact))});
    return reply.arguments().isEmpty() ? QString()
                                       : reply.arguments().first().value<QDBusObjectPath>().path();
}

void FakeNetworkManager::Quit() {
    Control(QStringLiteral("Quit"));
    m_fake.waitForFinished(10000);
}

void FakeNetworkManager::Leave() {
    // The unique name must be read before Leave, while the fake still owns the well-known name.
    // ComeBack addresses that unique name because, while the fake is away, nobody owns
    // NetworkManager's name.
    m_owner = QDBusConnection(CONTROL_CONNECTION).interface()->serviceOwner(NM).value();
    Control(QStringLiteral("Leave"));
}

void FakeNetworkManager::ComeBack() {
    QDBusMessage msg = QDBusMessage::createMethodCall(m_owner, NM_PATH, CONTROL, QStringLiteral("ComeBack"));
    QDBusConnection(CONTROL_CONNECTION).call(msg, QDBus::Block, 10000);
}
