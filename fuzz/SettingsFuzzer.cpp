// Feeds arbitrary settings files to the store's reader and writer. After a value is set in any
// file, reading it back must give exactly that value.
#include "platform/files/SettingsStore.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray content(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString section = QStringLiteral("HKEY_CURRENT_USER\\Software\\Orvix Networks\\quorvane\\Settings");
    SettingsStore::Find(content, section, QStringLiteral("Password"));

    // The value and its name come from the input too, so quotes, backslashes and line breaks in
    // them are exercised as well.
    const qsizetype split = content.size() / 2;
    const QString text = QString::fromUtf8(content.mid(split, 24));
    QString name = QString::fromUtf8(content.mid(split + 24, 8));
    if (name.isEmpty() || name.contains(QChar(0)))
        name = QStringLiteral("Password");
    const QByteArray updated =
        SettingsStore::Update(content, section, name, SettingsStore::TextLine(name, text));
    const StoredValue back = SettingsStore::Find(updated, section, name);
    const qsizetype nul = text.indexOf(QChar(0));
    if (back.type != StoredValue::Type::Text || back.text != (nul >= 0 ? text.left(nul) : text))
        std::abort();
    return 0;
}
