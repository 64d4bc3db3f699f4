/*
 * Sends a backend's log lines to one sink, which may be replaced at any time, or to standard error
 * with a "dial-up:" prefix while no sink is set.
 */
#include "platform/dialup/DialUpLog.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex g_mutex;
std::function<void(const QString&)> g_sink;
} // namespace

void SetDialUpLogSink(std::function<void(const QString&)> sink) {
    std::lock_guard lock(g_mutex);
    g_sink = std::move(sink);
}

void DialUpLog(const QString& line) {
    std::function<void(const QString&)> sink;
    {
        std::lock_guard lock(g_mutex);
        // The sink is copied under the lock and called outside it, so a sink may itself log or
        // replace the sink.
        sink = g_sink;
    }
    if (sink)
        sink(line);
    else
        std::fprintf(stderr, "dial-up: %s\n", qPrintable(line));
}
