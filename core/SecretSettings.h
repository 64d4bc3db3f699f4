#pragma once

// Where the account password and the bearer token are kept.
//
// With a desktop keyring (platform/desktop/Keyring.h) they live there, one item each, named by
// the program and the account (customer ID and user name); every other setting stays in the
// settings file. Without one (no Secret Service on the session bus, a locked keyring the user
// will not open, no session at all) they stay in the settings file like every other value. The
// store is chosen once per run and the log says which.
//
// Callers keep using GetProfileString and WriteProfileString for "Password" and "AuthToken" in
// "Settings": a redirect of the settings store (platform/files/Profile.h) sends them to the
// keyring. The rules it keeps:
//  - A value goes to the keyring first; only when the keyring has confirmed the write is the
//    settings file's copy removed. A write the keyring refuses is kept in the file instead, and a
//    value in the file wins over the keyring's when reading, so the newest value is always read.
//  - Writing the empty text (sign-out) removes the keyring's item and the file's value.
//  - At start, values an earlier version left in the settings file move to the keyring; a move the
//    keyring refuses leaves the file as it was and the log says why.
//  - A keyring that stops answering during the run (its wait is bounded) is not asked again: the
//    rest of the run keeps the secrets in the settings file, and the next start moves them.
#include <QString>

// Chooses the store, logs the choice, moves values left in the settings file into the keyring and
// installs the redirect. Call once at start, after the settings store's key is set and before
// anything reads the password or the token. On the user-interface thread it waits, bounded, for
// the keyring's first answer.
void InitSecretSettings();

// InitSecretSettings on a worker thread, for the program's start: a keyring that is slow to
// answer, or one the session bus first has to start, holds up no window. Until it has finished,
// SecretSettingsSettled is false and nothing may read or write the password or the token; a
// worker waits for it with WaitForSecretSettings. Without a thread it settles on the calling one.
void StartSecretSettings();

// False while a StartSecretSettings runs; true before any and after it has finished.
bool SecretSettingsSettled();

// Waits on the clock until the store is settled; false when it still is not after the longest the
// keyring's bounded questions can take (the caller then reads the settings file as it is).
// Blocks: for workers, and for the user-interface thread only when no worker can be started.
bool WaitForSecretSettings();

// True when this run keeps the secrets in the keyring.
bool SecretsInKeyring();

// Stores a secret for the account given rather than the one the settings file names: the token
// arrives before the sign-in that earned it stores its customer ID and user name.
bool WriteAccountSecret(const QString& customerId, const QString& userName, const QString& entry,
                        const QString& value);

// Tests: forget the choice and remove the redirect, so the next InitSecretSettings chooses again.
// Waits for a StartSecretSettings still running first.
void ResetSecretSettingsForTest();

// The keyring item's key for an entry of an account: the entry, the customer ID and the user name,
// with ':' and '\' escaped so that no two accounts share a key.
QString SecretKeyFor(const QString& customerId, const QString& userName, const QString& entry);
