/*
 * Keeps the process-wide test overrides under one mutex: a set replaces them whole, a read returns
 * a copy.
 */
#include "net/HttpTestHooks.h"

#include <mutex>

namespace {
std::mutex g_overridesLock;
HttpTestOverrides g_overrides;
} // namespace

void SetHttpTestOverrides(const HttpTestOverrides& overrides) {
    std::lock_guard lock(g_overridesLock);
    g_overrides = overrides;
}

HttpTestOverrides CurrentHttpTestOverrides() {
    std::lock_guard lock(g_overridesLock);
    return g_overrides;
}
