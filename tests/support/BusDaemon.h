#pragma once

// A dbus-daemon of a test's own, started in the foreground, and the address it prints.
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

// Starts dbus-daemon with the arguments (a --session or --config-file=...) and reads its address.
// False with `error` set when it does not start or prints no address within 20 s.
inline bool StartBusDaemon(QProcess& bus, const QStringList& arguments, QString& address, QString& error) {
    bus.start(QStringLiteral("dbus-daemon"),
              arguments + QStringList{QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!bus.waitForStarted(10000)) {
        error = QStringLiteral("dbus-daemon does not start: ") + bus.errorString();
        return false;
    }
    QDeadlineTimer deadline(20000);
    while (!bus.canReadLine() && !deadline.hasExpired())
        bus.waitForReadyRead(100);
    address = QString::fromUtf8(bus.readLine()).trimmed();
    if (address.isEmpty()) {
        error = QStringLiteral("dbus-daemon printed no address");
        return false;
    }
    return true;
}

// Ends the processes a bus fixture started, in the order given.
inline void EndProcesses(std::initializer_list<QProcess*> processes) {
    for (QProcess* p : processes) {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
}
