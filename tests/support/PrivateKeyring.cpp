/*
 * Runs a private dbus-daemon from a configuration written into a temporary folder and points this
 * process's session bus address at it. On request it also starts a keyring daemon on that bus, so
 * tests can read or lock its secrets over the Secret Service. Start must come first: it fills
 * m_address, which Secrets, StartSilentKeyring and LockAll use to reach the bus through the one
 * connection named kConnection. The destructor drops that connection before it ends the daemons.
 * Start and StartSilentKeyring both poll the bus until the Secret Service name is owned, and stop
 * early when the process meant to own it has exited. Each failure leaves its message in m_error
 * and returns false.
 */
#include "support/PrivateKeyring.h"

#include "support/BusDaemon.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>

#include <csignal>
#include <sys/prctl.h>

namespace {

const QString kSecrets = QStringLiteral("org.freedesktop.secrets");
const QString kSecretsPath = QStringLiteral("/org/freedesktop/secrets");
const QString kService = QStringLiteral("org.freedesktop.Secret.Service");
// Every method opens its connection under this one name. connectToBus with a name already in use
// returns the existing connection, so all methods share the first one opened, and the destructor
// closes it by this name.
const QString kConnection = QStringLiteral("private-keyring-inspection");

// A Secret Service secret: (session, parameters, value, content type).
struct Secret {
    // The object path of the session that OpenSession returned. With the "plain" session opened in
    // Secrets, value carries the secret's bytes as they are.
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};
// Writes the four members as one D-Bus structure, in the order of the Secret Service's secret
// type. A different order would not match that signature.
QDBusArgument& operator<<(QDBusArgument& a, const Secret& s) {
    a.beginStructure();
    a << s.session << s.parameters << s.value << s.contentType;
    a.endStructure();
    return a;
}
// Reads the members in the same order as the writer above. qdbus_cast<Secret> in Secrets goes
// through this operator.
const QDBusArgument& operator>>(const QDBusArgument& a, Secret& s) {
    a.beginStructure();
    a >> s.session >> s.parameters >> s.value >> s.contentType;
    a.endStructure();
    return a;
}

} // namespace

// Lets a QVariant hold a Secret. The qDBusRegisterMetaType call in Secrets then ties the type to
// the two operators above.
Q_DECLARE_METATYPE(Secret)

PrivateKeyring::~PrivateKeyring() {
    // The shared connection goes first, so it is not left pointing at a bus that has already
    // ended.
    QDBusConnection::disconnectFromBus(kConnection);
    EndProcesses({&m_silent, &m_keyring, &m_bus});
}

// With withKeyring false, returns true as soon as the bus runs and the environment points at it.
// With true, it also starts the keyring and waits up to 20 s for it to own kSecrets.
bool PrivateKeyring::Start(bool withKeyring) {
    // The daemons end with this process, however it ends.
    for (QProcess* p : {&m_bus, &m_keyring, &m_silent})
        p->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    // The configuration, the bus socket and the keyring's home all live in this folder, so nothing
    // can start without it.
    if (!m_home.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    // A bus of its own configuration: a socket on a path (reachable from any network namespace)
    // and no service files, so nothing is started on demand (the system's own keyring, or an
    // unlock prompt that would need a display).
    QFile config(m_home.path() + QStringLiteral("/bus.conf"));
    // QFile::write returns -1 on failure. The listen path is the folder plus "/bus", so the socket
    // sits next to its configuration, and the policy allows any send, any name and eavesdropping.
    if (!config.open(QIODevice::WriteOnly) ||
        config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                     " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                     "<busconfig><type>session</type><listen>unix:path=" +
                     QFile::encodeName(m_home.path()) +
                     "/bus</listen><auth>EXTERNAL</auth>"
                     "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                     "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n") < 0) {
        m_error = QStringLiteral("cannot write the bus configuration");
        return false;
    }
    config.close();
    // StartBusDaemon fills m_address on success and m_error on failure.
    if (!StartBusDaemon(m_bus, {QStringLiteral("--config-file=") + config.fileName()}, m_address, m_error))
        return false;
    // Overwrites the unreachable address that the test main set, so the keyring libraries of this
    // process meet this bus first.
    setenv("DBUS_SESSION_BUS_ADDRESS", qPrintable(m_address), 1);
    if (!withKeyring)
        return true;

    // The keyring keeps its files and its control socket in a home of its own.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    // HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR all point into the temporary folder, so the daemon
    // neither reads nor writes the user's own keyring files.
    env.insert(QStringLiteral("HOME"), m_home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path());
    // With DISPLAY removed, the daemon has no display to show anything on.
    env.remove(QStringLiteral("DISPLAY"));
    m_keyring.setProcessEnvironment(env);
    // The daemon's error output goes to the test's own output, where a failing start can be read.
    m_keyring.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_keyring.start(
        QStringLiteral("gnome-keyring-daemon"),
        {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    if (!m_keyring.waitForStarted(10000)) {
        m_error = QStringLiteral("gnome-keyring-daemon does not start: ") + m_keyring.errorString();
        return false;
    }
    // The password on standard input, then its end: the daemon reads until then.
    m_keyring.write("test-keyring-password");
    // Waits for the password to leave before closing standard input. Closing it is the end of
    // input that the unlock reads up to.
    m_keyring.waitForBytesWritten(5000);
    m_keyring.closeWriteChannel();

    QDBusConnection bus = QDBusConnection::connectToBus(m_address, kConnection);
    QDeadlineTimer deadline(20000);
    // Polls every 20 ms for at most 20 s. A daemon that has already exited breaks the loop at
    // once; for example, one dying after 100 ms fails after about five polls instead of after 20
    // s.
    while (!deadline.hasExpired()) {
        // A failed query gives false, which counts as "not yet".
        if (bus.interface()->isServiceRegistered(kSecrets).value())
            return true;
        if (m_keyring.state() == QProcess::NotRunning)
            break;
        QThread::msleep(20);
    }
    m_error = QStringLiteral("the keyring daemon never took its name");
    return false;
}

// Opens a plain session, searches for the items, and reads each item's secret with one GetSecret
// call. The result holds one string per item, in the order the search gave.
QStringList PrivateKeyring::Secrets(const QMap<QString, QString>& attributes) {
    // Registers the types on every call; registering a type that is already registered is allowed.
    qDBusRegisterMetaType<Secret>();
    qDBusRegisterMetaType<QMap<QString, QString>>();
    QDBusConnection bus = QDBusConnection::connectToBus(m_address, kConnection);
    // Each call blocks for at most 10 s. A call with no answer comes back as an error message
    // rather than hanging the test.
    auto call = [&](const QString& path, const QString& iface, const QString& method,
                    const QVariantList& args) {
        QDBusMessage m = QDBusMessage::createMethodCall(kSecrets, path, iface, method);
        m.setArguments(args);
        return bus.call(m, QDBus::Block, 10000);
    };
    const QDBusMessage session =
        call(kSecretsPath, kService, QStringLiteral("OpenSession"),
             {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
    const QDBusMessage found =
        call(kSecretsPath, kService, QStringLiteral("SearchItems"), {QVariant::fromValue(attributes)});
    // A one-element marker list instead of an empty one, so a test comparing lists shows why in
    // its failure message.
    if (session.type() != QDBusMessage::ReplyMessage || found.type() != QDBusMessage::ReplyMessage)
        return {QStringLiteral("<the keyring did not answer>")};
    const QDBusObjectPath sessionPath = qdbus_cast<QDBusObjectPath>(session.arguments().value(1));
    QStringList secrets;
    // SearchItems answers with two lists: the unlocked items first, then the locked ones. Only the
    // first list is read.
    for (const QDBusObjectPath& item : qdbus_cast<QList<QDBusObjectPath>>(found.arguments().value(0))) {
        const QDBusMessage got = call(item.path(), QStringLiteral("org.freedesktop.Secret.Item"),
                                      QStringLiteral("GetSecret"), {QVariant::fromValue(sessionPath)});
        // The secret's bytes are read as UTF-8 text.
        secrets << QString::fromUtf8(qdbus_cast<Secret>(got.arguments().value(0)).value);
    }
    return secrets;
}

// Needs m_address from Start(false). A Python process claims kSecrets and then sleeps for an hour,
// so calls addressed to the name reach it and each one waits out its caller's time-out.
bool PrivateKeyring::StartSilentKeyring() {
    // It owns the name and then reads nothing: every call to it waits for ever.
    m_silent.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The bus address is passed after the script and becomes sys.argv[1].
    m_silent.start(QStringLiteral("/usr/bin/python3"), // Debian's, with its D-Bus bindings
                   {QStringLiteral("-c"),
                    QStringLiteral("import dbus, sys, time\n"
                                   "bus = dbus.bus.BusConnection(sys.argv[1])\n"
                                   "bus.request_name('org.freedesktop.secrets')\n"
                                   "time.sleep(3600)\n"),
                    m_address});
    if (!m_silent.waitForStarted(10000)) {
        m_error = QStringLiteral("/usr/bin/python3 does not start: ") + m_silent.errorString();
        return false;
    }
    QDBusConnection bus = QDBusConnection::connectToBus(m_address, kConnection);
    QDeadlineTimer deadline(20000);
    // The same 20 s poll as in Start, ending early if the Python process has exited.
    while (!deadline.hasExpired()) {
        if (bus.interface()->isServiceRegistered(kSecrets).value())
            return true;
        if (m_silent.state() == QProcess::NotRunning)
            break;
        QThread::msleep(20);
    }
    m_error = QStringLiteral("the silent keyring never took its name");
    return false;
}

// The static is initialised once, on the first call, so that call's withKeyring decides the kind
// for the whole process; later calls return the same object whatever they pass. A failed start is
// reported to the running test, and the object is still returned, so there is no second attempt.
PrivateKeyring& PrivateKeyring::ForProcess(bool withKeyring) {
    static auto* bus = [&] {
        auto* started = new PrivateKeyring; // never destroyed: the bus outlives every keyring call
        if (!started->Start(withKeyring))
            ADD_FAILURE() << started->Error().toStdString();
        return started;
    }();
    return *bus;
}

// Reads the Collections property and asks Lock for all of them. Returns true only when there is at
// least one collection and Lock's first answer, the objects locked at once, has as many paths as
// were asked: two collections with two paths back is true, with one path back is false.
bool PrivateKeyring::LockAll() {
    QDBusConnection bus = QDBusConnection::connectToBus(m_address, kConnection);
    QDBusMessage get = QDBusMessage::createMethodCall(
        kSecrets, kSecretsPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get.setArguments({kService, QStringLiteral("Collections")});
    const QDBusMessage collections = bus.call(get, QDBus::Block, 10000);
    if (collections.type() != QDBusMessage::ReplyMessage)
        return false;
    // Properties.Get wraps its value in a variant, which is unwrapped before the list of paths is
    // read.
    const QList<QDBusObjectPath> paths = qdbus_cast<QList<QDBusObjectPath>>(
        qdbus_cast<QDBusVariant>(collections.arguments().value(0)).variant());
    QDBusMessage lock =
        QDBusMessage::createMethodCall(kSecrets, kSecretsPath, kService, QStringLiteral("Lock"));
    lock.setArguments({QVariant::fromValue(paths)});
    const QDBusMessage locked = bus.call(lock, QDBus::Block, 10000);
    // A keyring with no collections counts as a failure even if Lock answered.
    return !paths.isEmpty() && locked.type() == QDBusMessage::ReplyMessage &&
           qdbus_cast<QList<QDBusObjectPath>>(locked.arguments().value(0)).size() == paths.size();
}
