/*
 * A process-wide map from menu id to menu template, with lookups and installs both serialized by
 * one mutex.
 */
#include "platform/ui/MenuTemplate.h"

#include <map>
#include <mutex>

namespace {
std::mutex g_mutex;
std::map<UINT, const MenuTemplate*>& Menus() {
    static auto* m = new std::map<UINT, const MenuTemplate*>;
    return *m;
}
} // namespace

const MenuTemplate* FindMenuTemplate(UINT id) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = Menus().find(id);
    return it == Menus().end() ? nullptr : it->second;
}

void SetMenuTemplates(std::span<const MenuTemplate* const> menus) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // A template whose id is already present replaces the earlier one.
    for (const MenuTemplate* m : menus)
        Menus()[m->id] = m;
}
