#pragma once

// The per-user settings store, reached through four profile operations. Every call opens the
// store file, reads it and, for a write, replaces it atomically under an exclusive lock, so
// threads and copies of the program never lose each other's writes; nothing is cached.
//
// The file is "$XDG_CONFIG_HOME/<registry key>/<application name>.reg" in the registry-export
// format; the key is set by SetRegistryKey and the application name is the program file's name
// without folder and extension unless SetProfileApplicationName overrides it.
#include <QString>

#include <cstdint>
#include <memory>

void SetRegistryKey(const QString& key);
void SetProfileApplicationName(const QString& name); // for tests and tools; empty = program file name
QString ProfileApplicationName();
QString ProfileFilePath();

// The stored text, or def when the value is absent or is not a text.
QString GetProfileString(const QString& section, const QString& entry, const QString& def);
// Stores the text; the empty text is stored as such (the value is not deleted).
bool WriteProfileString(const QString& section, const QString& entry, const QString& value);
// The stored 32-bit number, or def when the value is absent or is not a number.
std::int32_t GetProfileInt(const QString& section, const QString& entry, std::int32_t def);
bool WriteProfileInt(const QString& section, const QString& entry, std::int32_t value);

// Text entries kept outside the settings file (in the desktop keyring, say). When one is
// installed, GetProfileString and WriteProfileString hand it every entry it claims instead of
// reading or writing the file; it reaches the file itself through the ProfileFile functions.
// Callers of the four operations see no difference. Install it before any thread uses the store.
class ProfileTextRedirect {
public:
    virtual ~ProfileTextRedirect() = default;
    virtual bool Claims(const QString& section, const QString& entry) const = 0;
    virtual QString Get(const QString& section, const QString& entry, const QString& def) = 0;
    virtual bool Write(const QString& section, const QString& entry, const QString& value) = 0;
};
void SetProfileTextRedirect(std::shared_ptr<ProfileTextRedirect> redirect); // null: none

// The settings file's own values, past any redirect.
bool ProfileFileHasText(const QString& section, const QString& entry);
QString GetProfileFileString(const QString& section, const QString& entry, const QString& def);
bool WriteProfileFileString(const QString& section, const QString& entry, const QString& value);
// Removes the value from the file; true also when it was not there.
bool RemoveProfileFileValue(const QString& section, const QString& entry);
