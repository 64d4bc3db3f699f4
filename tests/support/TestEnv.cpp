#include "support/TestEnv.h"

#include <QDir>

namespace testenv {

QString g_home;

QString Home() { return g_home; }

QString MakeDir(const QString& name) {
    QString path = g_home + "/" + name;
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

QString RenderPath(const QString& fileName) {
    QDir().mkpath(QStringLiteral(QUORVANE_RENDER_DIR));
    return QStringLiteral(QUORVANE_RENDER_DIR) + "/" + fileName;
}

} // namespace testenv
