#include "platform/desktop/OpenUrl.h"

#include <QDesktopServices>
#include <QUrl>

#include <mutex>

namespace {
std::mutex g_mutex;
std::function<bool(const QString&)> g_hook;
} // namespace

bool OpenUrlInBrowser(const QString& url) {
    std::function<bool(const QString&)> hook;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        hook = g_hook;
    }
    if (hook)
        return hook(url);
    // TolerantMode: the addresses come from our own resources and may carry unescaped spaces.
    return QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode));
}

void SetOpenUrlHookForTest(std::function<bool(const QString& url)> hook) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_hook = std::move(hook);
}
