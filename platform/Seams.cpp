/*
 * Keeps one process-wide Seams behind a mutex: CurrentSeams returns a copy under the lock,
 * SetSeams replaces the whole struct, and ScopedSeams saves the struct, applies its change, then
 * restores the saved struct on destruction.
 */
#include "platform/Seams.h"

#include <mutex>

namespace {

// Never destroyed: workers may read the seams while the process ends.
struct SeamsHolder {
    std::mutex mutex;
    Seams seams;
};

SeamsHolder& Holder() {
    static SeamsHolder* holder = new SeamsHolder;
    return *holder;
}

} // namespace

Seams CurrentSeams() {
    SeamsHolder& h = Holder();
    std::lock_guard lock(h.mutex);
    return h.seams;
}

void SetSeams(const Seams& seams) {
    SeamsHolder& h = Holder();
    std::lock_guard lock(h.mutex);
    h.seams = seams;
}

ScopedSeams::ScopedSeams(const std::function<void(Seams&)>& change) {
    SeamsHolder& h = Holder();
    std::lock_guard lock(h.mutex);
    m_previous = h.seams;
    // The change runs while the mutex is held, so it must not call CurrentSeams or SetSeams, or it
    // would deadlock on the non-recursive mutex.
    change(h.seams);
}

ScopedSeams::~ScopedSeams() {
    SetSeams(m_previous);
}
