#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>

#include <chrono>
#include <thread>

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

bool RunUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::yield();
    }
    return true;
}
