// Registered messages: ids handed out by name, the same id for the same name for the life of the
// process.
#include "platform/ui/Messages.h"
#include "platform/ui/WindowMessages.h"

#include <QHash>

#include <mutex>

namespace {

// Never destroyed: workers may register while the process ends.
struct Registered {
    std::mutex mutex;
    QHash<QString, UINT> ids;
    UINT next = WM_REGISTERED_FIRST;
};

Registered& R() {
    static Registered* registered = new Registered;
    return *registered;
}

} // namespace

UINT RegisterWindowMessage(const QString& name) {
    const QString key = name.toCaseFolded();
    Registered& r = R();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.ids.find(key);
    if (it != r.ids.end())
        return it.value();
    if (r.next > WM_REGISTERED_LAST || key.isEmpty())
        return 0;
    const UINT id = r.next++;
    r.ids.insert(key, id);
    return id;
}
