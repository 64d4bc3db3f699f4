#pragma once

// The dial-up backend over NetworkManager and its L2TP plugin, on the system bus (or the bus of
// the systemBus seam, platform/Seams.h, which is how tests reach a fake NetworkManager).
//
// How it keeps the contract of DialUp.h:
//  - Entries are connection profiles named after the entry (NetworkManagerProfile.h gives their
//    keys), private to the local user, added with AddConnection2 or updated with Update2, both with
//    the flags TO_DISK (the profile outlives the program, as an entry does) and BLOCK_AUTOCONNECT
//    (NetworkManager never dials it on its own: only a dial does). A profile is never deleted.
//    The pre-shared key is agent-owned: the profile says so, and NetworkManager asks the dial's
//    agent for it, so it is never on disk. A profile an earlier version wrote with the key stored
//    by NetworkManager is rewritten so and its stored key cleared (ClearSecrets). The user name of
//    the last dial is written too (the plugin reads it from the profile), the password never.
//  - A dial registers a secret agent, activates the profile and waits for the VPN state signals
//    until activated (0) or failed (a code of NetworkManagerProfile.h's table). The agent answers
//    NetworkManager's request for the password and the key for that
//    profile only, to NetworkManager only, and is unregistered when the dial ends, whatever the
//    outcome. A dial that hears nothing for DIAL_LIMIT_MS of the clock gives up with 619.
//    Before it activates, a dial ends any active connection of the profile that is not a dial of
//    this backend (a killed client's tunnel, or one left while NetworkManager was away), and waits
//    for it to go; a dial that finds NetworkManager away (it restarts) waits, bounded, for its name
//    on the bus, and writes a profile whose last write failed meanwhile.
//  - At the program's start (EndLeftBehind), a worker of the backend ends the active connections
//    of the entry's profile (the local user's own L2TP profile of that name) that a killed earlier
//    run left up, whether or not a dial follows; a dial waits for it first.
//  - Hang-up deactivates the active connection without waiting for NetworkManager's answer, so it
//    never blocks the window's thread; a pending dial returns at once from any of its waits (for
//    NetworkManager, for a connection left behind to end, for the plugin, for the verdict) and
//    does not go on to activate (an activation already asked for is ended once NetworkManager
//    answers it). Only a call NetworkManager is slow to answer holds it, for at most that call's
//    time-out.
//  - Status is the active connection's VPN state; an active connection that is gone, or a
//    NetworkManager that left the bus, is Disconnected.
//  - The tunnel's interface row is the interface holding the address of the active connection's
//    Ip4Config (the plugin's pppN device), described by the entry name.
// Failures go to the dial-up log (DialUpLog.h) with NetworkManager's own words.
#include "platform/dialup/DialUp.h"

#include <QString>

#include <cstdint>
#include <memory>

class NetworkManagerDialUp : public DialUpBackend {
public:
    static constexpr std::int64_t DIAL_LIMIT_MS = 180000;

    NetworkManagerDialUp();
    ~NetworkManagerDialUp() override;

    DWORD SetEntry(const DialUpEntry& entry) override;
    DWORD SetPreSharedKey(const QString& entryName, const QString& psk) override;
    DWORD Dial(const DialUpParams& params, std::atomic<DialConnection>& connection) override;
    DWORD HangUp(DialConnection connection) override;
    DWORD GetConnectStatus(DialConnection connection, DialUpConnState& state) override;
    DWORD GetInterfaceRows(std::vector<DialUpInterfaceRow>& rows) override;
    void EndLeftBehind(const QString& entryName) override;

    // The D-Bus object path of the profile written for an entry (empty when none), for tests.
    QString ProfilePathForTest(const QString& entryName);

    struct Impl;

private:
    std::shared_ptr<Impl> m;
};

// The interface of the calling process's network namespace that holds the IPv4 address, or an
// empty text.
QString InterfaceHoldingAddress(const QString& ipv4Address);
