#include "platform/dialup/DialUp.h"

#include "platform/Seams.h"

#include <QByteArray>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Stands in for a backend this build does not have: every dial fails with a code of its own, and
// the reason goes to standard error once.
class UnavailableBackend : public DialUpBackend {
public:
    explicit UnavailableBackend(QByteArray name) : m_name(std::move(name)) {}

    DWORD SetEntry(const DialUpEntry&) override { return Complain(); }
    DWORD SetPreSharedKey(const QString&, const QString&) override { return Complain(); }
    DWORD Dial(const DialUpParams&, std::atomic<DialConnection>&) override { return Complain(); }
    DWORD HangUp(DialConnection) override { return DIALUP_ERROR_INVALID_HANDLE; }
    DWORD GetConnectStatus(DialConnection, DialUpConnState&) override { return DIALUP_ERROR_INVALID_HANDLE; }
    DWORD GetInterfaceRows(std::vector<DialUpInterfaceRow>& rows) override {
        return ReadKernelInterfaceRows(rows);
    }

private:
    DWORD Complain() {
        std::call_once(m_once, [this] {
            std::fprintf(stderr,
                         "dial-up: the backend \"%s\" (QUORVANE_DIALUP) is not part of this build; "
                         "dials fail with code %u\n",
                         m_name.constData(), static_cast<unsigned>(DIALUP_ERROR_BACKEND_UNAVAILABLE));
        });
        return DIALUP_ERROR_BACKEND_UNAVAILABLE;
    }

    QByteArray m_name;
    std::once_flag m_once;
};

std::mutex g_mutex;
std::shared_ptr<DialUpBackend> g_chosen; // made on first use

std::shared_ptr<DialUpBackend> Backend() {
    if (auto seam = CurrentSeams().dialUp)
        return seam;
    std::lock_guard lock(g_mutex);
    if (!g_chosen) {
        const char* env = std::getenv("QUORVANE_DIALUP");
        const QByteArray name = env && *env ? QByteArray(env) : QByteArray("networkmanager");
        std::unique_ptr<DialUpBackend> made;
        if (name == "simulated")
            made = CreateSimulatedDialUpBackend();
        else if (name == "networkmanager")
            made = CreateNetworkManagerDialUpBackend();
        if (!made)
            made = std::make_unique<UnavailableBackend>(name);
        g_chosen = std::move(made);
    }
    return g_chosen;
}

} // namespace

DialUpBackend& CurrentDialUpBackend() {
    // The chosen backend lives for the process; a test's lives until it is replaced, which the
    // test does only when no worker uses it.
    return *Backend();
}

DWORD DialUpSetEntry(const DialUpEntry& entry) {
    return Backend()->SetEntry(entry);
}

DWORD DialUpSetPreSharedKey(const QString& entryName, const QString& psk) {
    return Backend()->SetPreSharedKey(entryName, psk);
}

DWORD DialUpDial(const DialUpParams& params, std::atomic<DialConnection>& connection) {
    return Backend()->Dial(params, connection);
}

DWORD DialUpHangUp(DialConnection connection) {
    return Backend()->HangUp(connection);
}

DWORD DialUpGetConnectStatus(DialConnection connection, DialUpConnState& state) {
    return Backend()->GetConnectStatus(connection, state);
}

DWORD DialUpGetInterfaceRows(std::vector<DialUpInterfaceRow>& rows) {
    return Backend()->GetInterfaceRows(rows);
}

void DialUpEndLeftBehind(const QString& entryName) {
    Backend()->EndLeftBehind(entryName);
}

DWORD ReadKernelInterfaceRows(std::vector<DialUpInterfaceRow>& rows) {
    // /proc/net/dev is the table of the reading process's own network namespace (sysfs would show
    // the namespace it was mounted in) and carries the kernel's 64-bit counters.
    rows.clear();
    FILE* f = std::fopen("/proc/net/dev", "re");
    if (!f)
        return static_cast<DWORD>(errno ? errno : EIO);
    char line[512];
    int lineNo = 0;
    while (std::fgets(line, sizeof line, f)) {
        if (++lineNo <= 2)
            continue; // two heading lines
        char* colon = std::strchr(line, ':');
        if (!colon)
            continue;
        *colon = '\0';
        const char* name = line;
        while (*name == ' ')
            ++name;
        unsigned long long v[16] = {};
        const int n = std::sscanf(colon + 1, "%llu %llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1],
                                  &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8]);
        if (n < 9)
            continue;
        DialUpInterfaceRow row;
        row.description = QString::fromLatin1(name);
        row.inOctets = v[0];  // received bytes: first column
        row.outOctets = v[8]; // transmitted bytes: ninth column
        rows.push_back(std::move(row));
    }
    std::fclose(f);
    return 0;
}
