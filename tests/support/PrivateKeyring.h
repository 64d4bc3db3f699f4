#pragma once

// A session bus of the test's own (dbus-daemon), with a real keyring daemon on it whose login
// keyring is created and unlocked with a test password, or with no Secret Service at all. Start
// points this process's DBUS_SESSION_BUS_ADDRESS at the bus: the keyring libraries keep the first
// session bus they meet for the life of the process, so start it before the first keyring call
// (SetUpTestSuite) and keep one kind per test program.
//
// The keyring libraries end their process (SIGTERM) when their session bus goes away, so the bus
// must outlive every keyring call: keep the object until the process ends (never destroy it in a
// test's tear-down). Its daemons end with the process that started them.
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class PrivateKeyring {
public:
    PrivateKeyring() = default;
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    // False with Error() on failure.
    bool Start(bool withKeyring);

    // The process's one bus, started on the first call and kept until the process ends; a
    // failure to start fails the calling test (use in SetUpTestSuite).
    static PrivateKeyring& ForProcess(bool withKeyring);
    QString Error() const { return m_error; }
    QString Address() const { return m_address; }

    // The secrets of the keyring's items whose attributes include all of these, read over the
    // Secret Service directly (not through the code under test).
    QStringList Secrets(const QMap<QString, QString>& attributes);

    // A Secret Service that takes the name on the bus and never answers (a keyring daemon that
    // hangs). Start(false) first.
    bool StartSilentKeyring();

    // Locks every collection, as the desktop does on a screen lock or at a sign-in without the
    // keyring's password. Nothing can unlock it again here: the bus has no prompter.
    bool LockAll();

private:
    QTemporaryDir m_home;
    QProcess m_bus;
    QProcess m_keyring;
    QProcess m_silent;
    QString m_address;
    QString m_error;
};
