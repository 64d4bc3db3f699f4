/*
 * Searches the installed string table linearly for an id, and the first matching entry wins.
 */
#include "platform/ui/StringTable.h"

#include <atomic>

namespace {
std::atomic<const StringEntry*> g_entries{nullptr};
std::atomic<int> g_count{0};
} // namespace

void SetStringTable(const StringEntry* entries, int count) {
    g_count.store(0);
    g_entries.store(entries);
    g_count.store(count);
}

QString LoadStringResource(UINT id) {
    const StringEntry* entries = g_entries.load();
    const int count = g_count.load();
    for (int i = 0; i < count; ++i)
        if (entries[i].id == id)
            return QString::fromUtf16(entries[i].text);
    return QString();
}
