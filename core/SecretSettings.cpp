#include "core/SecretSettings.h"

#include "core/Log.h"
#include "platform/desktop/Keyring.h"
#include "platform/files/Profile.h"
#include "platform/time/Clock.h"
#include "platform/time/WorkerThread.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

const QString kSettings = QStringLiteral("Settings");
const QString kSecretEntries[] = {QStringLiteral("Password"), QStringLiteral("AuthToken")};

std::atomic<bool> g_inKeyring{false};
// The keyring stopped answering during the run. Its library runs one request at a time, so every
// later request would wait behind the one that hangs: the rest of the run uses the file.
std::atomic<bool> g_keyringStalled{false};

// A StartSecretSettings that has not finished yet.
struct Settling {
    std::mutex mutex;
    std::condition_variable cv;
    bool running = false;
};
Settling& SettlingState() {
    static Settling state;
    return state;
}
// The longest a settling start takes: the probe, then one move per secret, each question bounded;
// a keyring that stalls is not asked again, so in practice at most two bounds pass.
constexpr std::int64_t kSettleWaitMs = 3 * Keyring::KEYRING_WAIT_MS + 5000;

// Notes a keyring answer; false when the keyring has stalled (now or before).
bool Answered(const KeyringResult& result) {
    if (result.status != KeyringStatus::TimedOut)
        return !g_keyringStalled;
    if (!g_keyringStalled.exchange(true))
        WriteLog(QStringLiteral("The keyring stopped answering; password and token are kept in the settings "
                                "file for the rest of this run"));
    return false;
}

// The entry's name as the secrets list spells it, or empty when it is not a secret. Names compare
// without regard to case, as the settings store's names do.
QString SecretEntry(const QString& section, const QString& entry) {
    if (section.compare(kSettings, Qt::CaseInsensitive) != 0)
        return QString();
    for (const QString& name : kSecretEntries)
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return name;
    return QString();
}

// The program's name: the product, and what keeps two programs' settings apart too.
QString Service() {
    return ProfileApplicationName();
}

QString CurrentKey(const QString& entry) {
    return SecretKeyFor(GetProfileFileString(kSettings, QStringLiteral("CustomerId"), QString()),
                        GetProfileFileString(kSettings, QStringLiteral("Username"), QString()), entry);
}

// Puts a value in the keyring (or, for the empty text, removes the item). True when the keyring
// confirmed it.
bool PutInKeyring(const QString& key, const QString& value, QString& why) {
    if (g_keyringStalled) {
        why = KeyringStatusText(KeyringStatus::TimedOut);
        return false;
    }
    const std::shared_ptr<Keyring> keyring = GetKeyring();
    const KeyringResult result =
        value.isEmpty() ? keyring->Remove(Service(), key) : keyring->Write(Service(), key, value);
    const bool ok = Answered(result) && (result.status == KeyringStatus::Ok ||
                                         (value.isEmpty() && result.status == KeyringStatus::NotFound));
    if (!ok)
        why = result.why.isEmpty() ? KeyringStatusText(result.status)
                                   : KeyringStatusText(result.status) + QStringLiteral(": ") + result.why;
    return ok;
}

bool StoreForKey(const QString& entry, const QString& key, const QString& value) {
    QString why;
    if (PutInKeyring(key, value, why)) {
        if (RemoveProfileFileValue(kSettings, entry))
            return true;
        WriteLog(QStringLiteral("Failed to remove %1 from the settings file").arg(entry));
        return false;
    }
    WriteLog(QStringLiteral("Failed to store %1 in the keyring (%2); it is kept in the settings file")
                 .arg(entry, why));
    return WriteProfileFileString(kSettings, entry, value);
}

class KeyringRedirect : public ProfileTextRedirect {
public:
    bool Claims(const QString& section, const QString& entry) const override {
        return !SecretEntry(section, entry).isEmpty();
    }

    QString Get(const QString& section, const QString& entry, const QString& def) override {
        const QString name = SecretEntry(section, entry);
        // A value in the file is one the keyring refused: it is newer than the keyring's.
        if (ProfileFileHasText(kSettings, name) || g_keyringStalled)
            return GetProfileFileString(kSettings, name, def);
        const KeyringResult result = GetKeyring()->Read(Service(), CurrentKey(name));
        if (!Answered(result))
            return def;
        if (result.status == KeyringStatus::Ok)
            return result.text;
        if (result.status != KeyringStatus::NotFound)
            WriteLog(QStringLiteral("Failed to read %1 from the keyring (%2)")
                         .arg(name, KeyringStatusText(result.status)));
        return def;
    }

    bool Write(const QString& section, const QString& entry, const QString& value) override {
        const QString name = SecretEntry(section, entry);
        return StoreForKey(name, CurrentKey(name), value);
    }
};

// Moves the values an earlier version left in the settings file into the keyring.
void MigrateFromFile() {
    for (const QString& entry : kSecretEntries) {
        if (!ProfileFileHasText(kSettings, entry))
            continue;
        const QString value = GetProfileFileString(kSettings, entry, QString());
        QString why;
        if (!PutInKeyring(CurrentKey(entry), value, why)) {
            WriteLog(QStringLiteral("Failed to move %1 to the keyring (%2); it stays in the settings file")
                         .arg(entry, why));
            continue;
        }
        if (RemoveProfileFileValue(kSettings, entry))
            WriteLog(QStringLiteral("Moved %1 from the settings file to the keyring").arg(entry));
        else
            WriteLog(QStringLiteral("Failed to remove %1 from the settings file").arg(entry));
    }
}

} // namespace

QString SecretKeyFor(const QString& customerId, const QString& userName, const QString& entry) {
    auto escaped = [](QString text) {
        text.replace(u'\\', QStringLiteral("\\\\"));
        text.replace(u':', QStringLiteral("\\:"));
        return text;
    };
    return escaped(entry) + u':' + escaped(customerId) + u':' + escaped(userName);
}

void InitSecretSettings() {
    InitLog();
    // The first question to the keyring decides: one that answers (with the item or with "none")
    // keeps the secrets for this run.
    const KeyringResult probe = GetKeyring()->Read(Service(), CurrentKey(kSecretEntries[0]));
    if (probe.status != KeyringStatus::Ok && probe.status != KeyringStatus::NotFound) {
        g_inKeyring = false;
        SetProfileTextRedirect(nullptr);
        const QString why = KeyringStatusText(probe.status);
        WriteLog(QStringLiteral("Password and token are kept in the settings file (%1)")
                     .arg(probe.why.isEmpty() ? why : why + QStringLiteral(": ") + probe.why));
        return;
    }
    g_inKeyring = true;
    WriteLog(QStringLiteral("Password and token are kept in the desktop keyring"));
    MigrateFromFile();
    SetProfileTextRedirect(std::make_shared<KeyringRedirect>());
}

void StartSecretSettings() {
    Settling& state = SettlingState();
    {
        std::lock_guard lock(state.mutex);
        state.running = true;
    }
    auto settle = [] {
        InitSecretSettings();
        Settling& s = SettlingState();
        std::lock_guard lock(s.mutex);
        s.running = false;
        s.cv.notify_all();
    };
    if (!WorkerThread::Start(settle))
        settle();
}

bool SecretSettingsSettled() {
    Settling& state = SettlingState();
    std::lock_guard lock(state.mutex);
    return !state.running;
}

bool WaitForSecretSettings() {
    Settling& state = SettlingState();
    std::unique_lock lock(state.mutex);
    return GetClock().WaitFor(lock, state.cv, kSettleWaitMs, [&] { return !state.running; });
}

bool SecretsInKeyring() {
    return g_inKeyring;
}

bool WriteAccountSecret(const QString& customerId, const QString& userName, const QString& entry,
                        const QString& value) {
    const QString name = SecretEntry(kSettings, entry);
    if (!g_inKeyring || name.isEmpty())
        return WriteProfileString(kSettings, entry, value);
    return StoreForKey(name, SecretKeyFor(customerId, userName, name), value);
}

void ResetSecretSettingsForTest() {
    WaitForSecretSettings();
    g_inKeyring = false;
    g_keyringStalled = false;
    SetProfileTextRedirect(nullptr);
}
