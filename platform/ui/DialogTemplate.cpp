/*
 * Holds installed dialog templates in a mutex-guarded map keyed by id; installing an existing id
 * replaces its entry, and only pointers are stored.
 */
#include "platform/ui/DialogTemplate.h"

#include <map>
#include <mutex>

namespace {
std::mutex g_mutex;
std::map<UINT, const DialogTemplate*>& Templates() {
    // Never deleted, so lookups stay valid during static destruction.
    static auto* t = new std::map<UINT, const DialogTemplate*>;
    return *t;
}
} // namespace

const DialogTemplate* FindDialogTemplate(UINT id) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = Templates().find(id);
    return it == Templates().end() ? nullptr : it->second;
}

void SetDialogTemplates(std::span<const DialogTemplate* const> templates) {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const DialogTemplate* t : templates)
        Templates()[t->id] = t;
}
