/*
 * Builds the shared pieces of the tunnel tests: a base simulator scenario, a window that records
 * the tunnel's posted messages and plays the main window's part on the dial timeout, a scripted
 * dial-up backend whose calls all run under one mutex, and a fixture that resets the tunnel
 * globals before it starts the simulator. A dial blocks on the backend's condition variable until
 * a test calls Finish or a hang-up moves the live handle away. This lets a test hold a dial open
 * on the connect thread and release it when it chooses. The window's timer handler sets the same
 * globals the fixture clears.
 */
#include "TunnelTestSupport.h"

#include "core/Log.h"
#include "platform/files/Profile.h"
#include "res/Resources.h"
#include "tunnel/RouteRecord.h"
#include "tunnel/StatusThread.h"
#include "tunnel/VpnEntry.h"

#include <QFile>

#include <cstdlib>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tunneltest {

// The scenario is parsed afresh on each call, so a test can edit its copy freely; ordered_json
// keeps the keys in the order they are written.
nlohmann::ordered_json BaseScenario() {
    return nlohmann::ordered_json::parse(R"({
      "orchDomain": "orch.quorvane.example",
      "accounts": [{"customerId": "10086", "userName": "alice", "password": "Alice-2024", "token": "tok-alice"}],
      "connect": {"vgwIp": "${gateway}", "checkRepeatTimes": 8, "specialCaseCode": 0, "publicIp": "203.0.113.10",
                  "ipsecName": "tun-alice", "ipsecPassword": "Tunnel-Pass-1", "psk": "Shared-Key-1"},
      "routes": {"ipSetMode": 1, "whiteIpSet": ["192.0.2.0/24", "203.0.113.0/24"], "blackIpSet": []},
      "readiness": {"notReadyPolls": 0}
    })");
}

// The handle exists from construction on, so tests can take the window's handle as a message
// target right away.
TunnelWindow::TunnelWindow() {
    CreateHandle();
}

const MessageTable* TunnelWindow::GetMessageTable() const {
    // A function-local static builds one table on first use. It is chained to the base window's
    // table, which is passed in as its parent.
    static const MessageTable table(Window::GetMessageTable(),
                                    {
                                        OnMessage(WM_CONNECT_RESULT, &TunnelWindow::OnConnectResult),
                                        OnMessage(WM_LINK_STATUS, &TunnelWindow::OnLinkStatus),
                                        OnTimerMessage(&TunnelWindow::OnTimer),
                                    });
    return &table;
}

// Copies the records of one message kind, in arrival order; the result is empty when none came.
std::vector<Received> TunnelWindow::Of(UINT message) const {
    std::vector<Received> out;
    for (const auto& r : received)
        if (r.message == message)
            out.push_back(r);
    return out;
}

LRESULT TunnelWindow::OnConnectResult(WPARAM w, LPARAM l) {
    // The code and the generation are split out of wParam. A nonzero lParam is read as a QString
    // pointer and its text is copied during the call, so the record does not depend on the
    // sender's object afterwards.
    received.push_back({WM_CONNECT_RESULT, ConnectResultCode(w), ConnectResultGeneration(w), l,
                        l ? *reinterpret_cast<const QString*>(l) : QString()});
    KillTimer(TIMER_DIAL_TIMEOUT); // the attempt's report ends its dial timer
    return 0;
}

LRESULT TunnelWindow::OnLinkStatus(WPARAM w, LPARAM l) {
    // Only a status of zero carries text: lParam is read as a QString only when wParam is 0 and
    // lParam is nonzero. Other statuses keep the raw lParam and empty text.
    received.push_back(
        {WM_LINK_STATUS, w, 0, l, w == 0 && l ? *reinterpret_cast<const QString*>(l) : QString()});
    return 0;
}

void TunnelWindow::OnTimer(UINT_PTR id) {
    // Other timer ids are ignored, so timerFired counts only dial timeouts.
    if (id != TIMER_DIAL_TIMEOUT)
        return;
    ++timerFired;
    // The timer is killed before the hang-up, so the timeout is handled at most once per timer
    // that was set.
    KillTimer(id);
    g_bDialTimedOut = true;
    g_bMonitorRun = false;
    HangUpConnection();
    // With no attempt set, only the connection handle is hung up.
    if (attempt)
        HangUpAttemptDial(*attempt);
}

DWORD FakeDialUp::SetEntry(const DialUpEntry& entry) {
    // Each entry is recorded and the call answers with the scripted setEntryResult. The lock
    // guards the vectors, because the connect thread writes them while the test thread reads them.
    std::lock_guard lock(mutex);
    entries.push_back(entry);
    return setEntryResult;
}

DWORD FakeDialUp::SetPreSharedKey(const QString& entryName, const QString& psk) {
    std::lock_guard lock(mutex);
    keys.emplace_back(entryName, psk);
    return setKeyResult;
}

DWORD FakeDialUp::Dial(const DialUpParams& params, std::atomic<DialConnection>& connection) {
    std::unique_lock lock(mutex);
    dials.push_back(params);
    // Each dial takes the next handle number (41, then 42, and so on) and makes it live. The
    // handle is published through connection before the wait, so a hang-up from another thread can
    // find it.
    const DialConnection mine = nextConnection++;
    live = mine;
    connection.store(mine);
    // Wakes any thread waiting on cv for the dial to begin.
    cv.notify_all();
    // Returns at once when dialResult already holds a value, which it does by default (0). With
    // nullopt the dial sleeps until Finish sets a value or HangUp moves live away from this
    // handle.
    cv.wait(lock, [&] { return dialResult.has_value() || live != mine; });
    if (live != mine)
        return DIALUP_ERROR_USER_DISCONNECTION;
    // A failed dial leaves no live connection, so later status calls on its handle get
    // DIALUP_ERROR_INVALID_HANDLE.
    if (*dialResult != 0)
        live = 0;
    return *dialResult;
}

DWORD FakeDialUp::HangUp(DialConnection connection) {
    std::lock_guard lock(mutex);
    // Every hang-up is recorded, even one for a handle that is no longer live. Only the live
    // handle is cleared, and only then is its waiting dial woken.
    hungUp.push_back(connection);
    if (live != connection)
        return DIALUP_ERROR_INVALID_HANDLE;
    live = 0;
    cv.notify_all();
    return 0;
}

DWORD FakeDialUp::GetConnectStatus(DialConnection connection, DialUpConnState& s) {
    std::lock_guard lock(mutex);
    // A stale or zero handle is refused before the scripted state is copied out.
    if (connection != live)
        return DIALUP_ERROR_INVALID_HANDLE;
    s = state;
    return statusResult;
}

DWORD FakeDialUp::GetInterfaceRows(std::vector<DialUpInterfaceRow>& out) {
    std::lock_guard lock(mutex);
    ++rowsCalls;
    // For example, with failRowsFromCall = 2, call 1 copies rows, while call 2 and every later
    // call return rowsResult and leave out untouched.
    if (failRowsFromCall && rowsCalls >= *failRowsFromCall)
        return rowsResult;
    out.clear();
    out.insert(out.end(), rows.begin(), rows.end());
    return 0;
}

void FakeDialUp::Finish(DWORD result) {
    std::lock_guard lock(mutex);
    // Setting dialResult under the lock and notifying releases a dial waiting in Dial. The value
    // also decides any later dial, which then returns at once.
    dialResult = result;
    cv.notify_all();
}

void SimFixture::SetUp() {
    InstallResources();
    InitLog();
    SetRegistryKey(QStringLiteral("Orvix Networks"));
    // The route info, the dial handle and both flags are reset before each test, because earlier
    // tests and the window's timer handler set them.
    g_routeInfo = ROUTE_INFO{};
    g_hDialConn = 0;
    g_bDialTimedOut = false;
    g_bMonitorRun = false;
    StartSimulator(BaseScenario());
}

void SimFixture::SignIn(const QString& token) {
    // Both values go into the profile's Settings section; a later call overwrites the token.
    WriteProfileString(QStringLiteral("Settings"), QStringLiteral("AuthUrl"),
                       QStringLiteral("http://orch.quorvane.example/api/mobile/v2/auth"));
    WriteProfileString(QStringLiteral("Settings"), QStringLiteral("AuthToken"), token);
}

} // namespace tunneltest
