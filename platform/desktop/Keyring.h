#pragma once

// The desktop's keyring: the Secret Service of the session bus (a keyring daemon or a wallet),
// reached through QtKeychain. An item is named by a service and a key; the keyring stores both as
// the item's attributes, so another program finds the item by them.
//
// Contract of every operation:
//  - It may be called from any thread, the user-interface thread included. It waits for the
//    keyring's answer on the platform clock for at most KEYRING_WAIT_MS; a keyring that has not
//    answered by then (a locked keyring whose unlock prompt nobody answers) is TimedOut, and the
//    operation may still complete later in the keyring.
//  - Nothing is cached: each call asks the keyring.
//  - Texts pass unchanged; the keyring's answer is never logged here.
//
// GetKeyring gives the keyring seam (platform/Seams.h) when a test set one, else the desktop's.
#include <QString>

#include <cstdint>
#include <memory>

enum class KeyringStatus {
    Ok,        // done; for Read, `text` holds the item's text
    NotFound,  // Read or Remove: no such item (a keyring is there and answered)
    NoKeyring, // no keyring the library can use on this desktop
    Refused,   // the keyring is locked and stays locked, or the user refused access
    Failed,    // any other failure, a Secret Service missing from the session bus included (the
               // library reports it only in words: `why`)
    TimedOut,  // no answer within KEYRING_WAIT_MS
};

struct KeyringResult {
    KeyringStatus status = KeyringStatus::Failed;
    QString text; // Read's answer
    QString why;  // the keyring's own words for a failure, for the log (never holds the secret)
};

class Keyring {
public:
    static constexpr std::int64_t KEYRING_WAIT_MS = 25000;

    virtual ~Keyring() = default;
    virtual KeyringResult Read(const QString& service, const QString& key) = 0;
    // Creates or replaces the item.
    virtual KeyringResult Write(const QString& service, const QString& key, const QString& text) = 0;
    virtual KeyringResult Remove(const QString& service, const QString& key) = 0;
};

std::shared_ptr<Keyring> GetKeyring();

// A status in words, for log lines.
QString KeyringStatusText(KeyringStatus status);
