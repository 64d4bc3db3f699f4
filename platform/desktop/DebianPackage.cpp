#include "platform/desktop/DebianPackage.h"

#include <QProcess>

QString DebianPackageName(const QString& path) {
    QProcess tool;
    tool.setProcessChannelMode(QProcess::SeparateChannels);
    tool.setStandardInputFile(QProcess::nullDevice());
    // "--" so a path that begins with a dash is never taken for an option.
    tool.start(QStringLiteral("dpkg-deb"),
               {QStringLiteral("--field"), QStringLiteral("--"), path, QStringLiteral("Package")});
    if (!tool.waitForStarted(10000))
        return QString();
    if (!tool.waitForFinished(30000)) {
        tool.kill();
        tool.waitForFinished(1000);
        return QString();
    }
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return QString();
    const QString name = QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    // A package name is lower-case letters, digits and + - . (Debian policy 5.6.1); anything
    // else means the output was not the field.
    for (const QChar c : name)
        if (!(c.isDigit() || (c >= u'a' && c <= u'z') || c == u'+' || c == u'-' || c == u'.'))
            return QString();
    return name;
}
