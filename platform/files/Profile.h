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
