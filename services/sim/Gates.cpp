/*
 * Keeps named gates in one map guarded by a single mutex and condition variable. Pass counts
 * itself as a waiter and sleeps until Open marks that gate open or Shutdown sets the stop flag;
 * both of those notify every waiter.
 */
#include "services/sim/Gates.h"

bool Gates::Pass(const std::string& name) {
    std::unique_lock lock(m_mutex);
    Gate& gate = m_gates[name];
    ++gate.waiting;
    // The gate is looked up again on each wake-up. CloseAll sends no notification, so current
    // waiters simply keep sleeping.
    m_cv.wait(lock, [&] { return m_shutdown || m_gates[name].open; });
    --m_gates[name].waiting;
    return !m_shutdown;
}

void Gates::Open(const std::string& name) {
    {
        std::lock_guard lock(m_mutex);
        m_gates[name].open = true;
    }
    m_cv.notify_all();
}

int Gates::Waiting(const std::string& name) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_gates.find(name);
    return it == m_gates.end() ? 0 : it->second.waiting;
}

bool Gates::IsOpen(const std::string& name) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_gates.find(name);
    return it != m_gates.end() && it->second.open;
}

void Gates::CloseAll() {
    std::lock_guard lock(m_mutex);
    for (auto& [name, gate] : m_gates)
        gate.open = false;
}

void Gates::Shutdown() {
    {
        std::lock_guard lock(m_mutex);
        m_shutdown = true;
    }
    m_cv.notify_all();
}

void Gates::Restart() {
    std::lock_guard lock(m_mutex);
    m_shutdown = false;
}
