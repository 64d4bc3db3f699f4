#pragma once

// A private bus (dbus-daemon) with the fake NetworkManager of fake_networkmanager.py on it. A test
// points the code under test at it through the systemBus seam (platform/Seams.h), or a program it
// starts through DBUS_SYSTEM_BUS_ADDRESS. The control calls script and inspect the fake.
#include <QDBusConnection>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

class FakeNetworkManager {
public:
    FakeNetworkManager() = default;
    ~FakeNetworkManager();

    // Starts the bus, and the fake on it when withFake. False (with a message) on failure.
    bool Start(bool withFake = true);
    QString Error() const { return m_error; }
    QString Address() const { return m_address; }

    void SetScript(const QString& json);
    QStringList Journal();
    // How many journal lines begin with the prefix.
    int JournalCount(const QString& prefix);
    // Waits (real time, bounded) until at least `count` journal lines begin with the prefix.
    bool WaitForJournal(const QString& prefix, int count = 1, int timeoutMs = 10000);
    QJsonObject Dump(const QString& profilePath);
    QJsonObject AnsweredSecrets();
    unsigned Agents();
    QStringList ActiveConnections();
    void Drop(const QString& activePath);
    // An activated VPN connection named `name` (not dialed here) whose Ip4Config holds `address`,
    // its profile's permissions those given ("user:<name>:").
    QString AddActiveVpn(const QString& name, const QString& address, const QStringList& permissions = {});
    // An activated connection as the fake's AddActive takes it (name, address, permissions, type,
    // service-type); its path.
    QString AddActive(const QJsonObject& wanted);
    // The fake leaves the bus (and ends), as a NetworkManager that stops.
    void Quit();
    // A restart in two steps: the fake gives up its name on the bus, keeping what it holds, and
    // takes it again.
    void Leave();
    void ComeBack();

private:
    QDBusMessage Control(const QString& method, const QList<QVariant>& args = {});

    QProcess m_bus;
    QProcess m_fake;
    QString m_address;
    QString m_error;
    QString m_owner; // the fake's unique name, which stays while it is away
};
