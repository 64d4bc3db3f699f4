#pragma once

// What the tunnel tests share: the simulator in-process (reached through http_proxy, as the client
// reaches it in the demo), a window that stands in for the main window (records the tunnel's
// messages and reacts to the dial timer as the main window does), and a scripted dial-up backend.
#include "platform/dialup/DialUp.h"
#include "platform/ui/MessageBoxCapture.h"
#include "platform/ui/WindowWidget.h"
#include "res/AppMessages.h"
#include "services/sim/ServiceSimulator.h"
#include "support/LogMessages.h"
#include "support/SimFixtureBase.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/Log.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tunnel/ConnectThread.h"

namespace tunneltest {

// alice with the token "tok-alice", a connect answer naming the simulator's gateway, whitelist
// routes, readiness at the first poll.
nlohmann::ordered_json BaseScenario();

struct Received {
    UINT message = 0;
    WPARAM code = 0;            // a WM_CONNECT_RESULT's code without its attempt's generation
    std::uint32_t generation = 0; // of WM_CONNECT_RESULT
    LPARAM lParam = 0;
    QString text;
};

// Records WM_CONNECT_RESULT and WM_LINK_STATUS with their texts; on timer 1003 it does what the
// main window does: sets the dial-timed-out flag, clears the monitor's run flag and hangs up.
class TunnelWindow : public WindowWidget<QWidget> {
public:
    TunnelWindow();
    std::vector<Received> received;
    int timerFired = 0;
    // The attempt whose pending dial the timer hangs up, as the main window's does.
    std::shared_ptr<CONNECT_INFO> attempt;
    std::vector<Received> Of(UINT message) const;

protected:
    const MessageTable* GetMessageTable() const override;

private:
    LRESULT OnConnectResult(WPARAM w, LPARAM l);
    LRESULT OnLinkStatus(WPARAM w, LPARAM l);
    void OnTimer(UINT_PTR id);
};

// A dial-up backend whose answers a test sets. A dial blocks until `dialResult` is set or the
// connection is hung up (then it returns 631).
class FakeDialUp : public DialUpBackend {
public:
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<DialUpEntry> entries;
    std::vector<std::pair<QString, QString>> keys;
    std::vector<DialUpParams> dials;
    DWORD setEntryResult = 0;
    DWORD setKeyResult = 0;
    std::optional<DWORD> dialResult = 0; // nullopt: the dial waits
    DWORD statusResult = 0;
    DialUpConnState state = DialUpConnState::Connected;
    DWORD rowsResult = 0;
    int rowsCalls = 0;
    std::optional<int> failRowsFromCall; // the n-th call (1-based) and later fail with rowsResult
    std::vector<DialUpInterfaceRow> rows;
    std::vector<DialConnection> hungUp;
    DialConnection nextConnection = 41;
    DialConnection live = 0;

    DWORD SetEntry(const DialUpEntry& entry) override;
    DWORD SetPreSharedKey(const QString& entryName, const QString& psk) override;
    DWORD Dial(const DialUpParams& params, std::atomic<DialConnection>& connection) override;
    DWORD HangUp(DialConnection connection) override;
    DWORD GetConnectStatus(DialConnection connection, DialUpConnState& state) override;
    DWORD GetInterfaceRows(std::vector<DialUpInterfaceRow>& rows) override;

    // Lets a waiting dial finish with this result.
    void Finish(DWORD result);
};

class SimFixture : public SimFixtureBase {
protected:
    void SetUp() override;

    // Stores the sign-in values the connect worker reads.
    void SignIn(const QString& token = QStringLiteral("tok-alice"));
};

using ::LogMessages;

} // namespace tunneltest
