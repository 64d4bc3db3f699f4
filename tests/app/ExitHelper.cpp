// A program whose worker outlives it: the worker writes a log record and a setting only after
// the program's static objects have been destroyed, as a worker still running when the
// program's bounded wait at its end gives up may do. An exit handler registered before any
// static object exists runs after all their destructors and opens the worker's gate there.
// Built with AddressSanitizer, the program ends cleanly only when everything the worker touches
// outlives the program's static destruction.
#include "core/Log.h"
#include "platform/files/Profile.h"
#include "platform/time/WorkerThread.h"

#include <cstdlib>
#include <future>
#include <memory>

namespace {

// Never destroyed, so the exit handler can reach them.
std::promise<void>* g_gate = nullptr;
std::shared_ptr<WorkerThread>* g_worker = nullptr;

void OpenTheGateAfterStaticDestruction() {
    if (!g_gate || !*g_worker)
        return;
    g_gate->set_value();
    (*g_worker)->Join(30000);
}

// Runs before the static objects of the program and its libraries are constructed, so the
// handler it registers runs after their destructors.
__attribute__((constructor(101))) void RegisterTheHandlerFirst() {
    std::atexit(OpenTheGateAfterStaticDestruction);
}

} // namespace

int main() {
    SetRegistryKey(QStringLiteral("Orvix Networks"));
    InitLog();
    WriteLog(QStringLiteral("before the end"));
    g_gate = new std::promise<void>;
    std::shared_future<void> gate = g_gate->get_future().share();
    g_worker = new std::shared_ptr<WorkerThread>(WorkerThread::Start([gate] {
        gate.wait();
        WriteLog(QStringLiteral("after the end"));
        WriteProfileString(QStringLiteral("Settings"), QStringLiteral("Late"), QStringLiteral("1"));
    }));
    return *g_worker ? 0 : 1;
}
