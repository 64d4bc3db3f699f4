#pragma once

// A settings file in the registry-export text format:
//
//   REGEDIT4
//
//   [HKEY_CURRENT_USER\Software\<key>\<application>\<section>]
//   "Name"="text"
//   "Count"=dword:00000001
//
// Texts escape \\ and \" (and line breaks as \n and \r, so a value can never end its line and
// plant another); numbers are eight lower-case hexadecimal digits. Reading needs no lock: a
// writer replaces the file by renaming a complete, synced copy over it, so a reader sees the
// old file or the new one. Writers take an exclusive lock on "<file>.lock" for their whole
// read-modify-replace, so threads and processes never lose each other's values. Lines the
// store does not understand (comments, other types, hand-written garbage) are kept as they are.
#include <QByteArray>
#include <QString>

#include <cstdint>

struct StoredValue {
    enum class Type {
        Absent,     // no line for the name in the section
        Text,       // "Name"="text"
        Number,     // "Name"=dword:xxxxxxxx
        Unreadable, // a line for the name whose data is of another type, broken or not UTF-8
    };
    Type type = Type::Absent;
    QString text;
    std::int32_t number = 0;
};

class SettingsStore {
public:
    explicit SettingsStore(QString filePath) : m_strPath(std::move(filePath)) {}

    // `section` is the full key between the brackets; names compare without regard to case, as
    // registry names do. The last line for a name wins, as on import.
    StoredValue Read(const QString& section, const QString& name) const;
    bool WriteText(const QString& section, const QString& name, const QString& text);
    bool WriteNumber(const QString& section, const QString& name, std::int32_t number);
    // Removes every line of the name from the section; true also when there was none.
    bool Remove(const QString& section, const QString& name);

    // The pure halves, also used by the tests and the fuzzer: the value of a name in a file's
    // bytes, and the file's bytes after one value is set (an empty valueLine removes the value).
    static StoredValue Find(const QByteArray& content, const QString& section, const QString& name);
    static QByteArray Update(const QByteArray& content, const QString& section, const QString& name,
                             const QByteArray& valueLine);
    static QByteArray TextLine(const QString& name, const QString& text);
    static QByteArray NumberLine(const QString& name, std::int32_t number);

private:
    bool Replace(const QString& section, const QString& name, const QByteArray& valueLine);

    QString m_strPath;
};
