/*
 * Maps the section and entry settings calls onto one SettingsStore file whose path is derived from
 * the registry key, the application name and the settings folder, with an installed redirect
 * answering the text entries it claims first. The names and redirect sit in one Names object
 * behind one mutex; each accessor copies what it needs under the lock and releases it before any
 * file work. The path is recomputed on every call, so a changed key or name applies to the next
 * call. Numbers never pass through the redirect.
 */
#include "platform/files/Profile.h"

#include "platform/files/DataFolder.h"
#include "platform/files/SettingsStore.h"

#include <QFile>
#include <QFileInfo>

#include <mutex>

namespace {

// The names the store's path is made of. Never destroyed: a worker abandoned at the program's
// end may still read or write a setting while static destruction runs.
struct Names {
    // Guards the three fields below; none is read or written without it.
    std::mutex lock;
    QString registryKey;
    QString applicationName;
    std::shared_ptr<ProfileTextRedirect> redirect;
};
Names& StoreNames() {
    // Allocated once and never freed, so the mutex and strings outlive static destruction.
    static auto* names = new Names;
    return *names;
}

QString ProgramFileName() {
    // Read once: the program file does not change while it runs.
    static const QString& name =
        *new QString(QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).completeBaseName());
    return name;
}

QString RegistryKey() {
    std::lock_guard lock(StoreNames().lock);
    return StoreNames().registryKey;
}

// "HKEY_CURRENT_USER\Software\<key>\<application>\<section>", or without the key when none is set.
QString SectionPath(const QString& section) {
    const QString key = RegistryKey();
    QString path = QStringLiteral("HKEY_CURRENT_USER\\Software\\");
    if (!key.isEmpty())
        path += key + u'\\';
    // With key "K", application "tool" and section "General":
    // "HKEY_CURRENT_USER\Software\K\tool\General".
    return path + ProfileApplicationName() + u'\\' + section;
}

std::shared_ptr<ProfileTextRedirect> RedirectFor(const QString& section, const QString& entry) {
    std::shared_ptr<ProfileTextRedirect> redirect;
    {
        std::lock_guard lock(StoreNames().lock);
        // Copying the shared pointer under the lock lets Claims run unlocked while a concurrent
        // SetProfileTextRedirect cannot destroy the object mid-call.
        redirect = StoreNames().redirect;
    }
    return redirect && redirect->Claims(section, entry) ? redirect : nullptr;
}

StoredValue ReadFileValue(const QString& section, const QString& entry) {
    const QString path = ProfileFilePath();
    // Without a settings folder the default StoredValue comes back, the same one Find returns when
    // nothing matches, so readers fall back to def.
    return path.isEmpty() ? StoredValue{} : SettingsStore(path).Read(SectionPath(section), entry);
}

} // namespace

void SetProfileTextRedirect(std::shared_ptr<ProfileTextRedirect> redirect) {
    std::lock_guard lock(StoreNames().lock);
    StoreNames().redirect = std::move(redirect);
}

void SetRegistryKey(const QString& key) {
    std::lock_guard lock(StoreNames().lock);
    StoreNames().registryKey = key;
}

void SetProfileApplicationName(const QString& name) {
    std::lock_guard lock(StoreNames().lock);
    StoreNames().applicationName = name;
}

QString ProfileApplicationName() {
    {
        std::lock_guard lock(StoreNames().lock);
        if (!StoreNames().applicationName.isEmpty())
            return StoreNames().applicationName;
    }
    // An empty stored name falls through here, so setting "" restores the program file name.
    return ProgramFileName();
}

QString ProfileFilePath() {
    const QString config = ConfigFolderPath();
    if (config.isEmpty())
        return QString();
    const QString application = ProfileApplicationName();
    // Without a key the program gets a folder of its own rather than writing straight into the
    // shared configuration folder.
    QString key = RegistryKey();
    if (key.isEmpty())
        key = application;
    // A key "a/b" becomes the single folder "a_b" instead of two nested ones.
    key.replace(u'/', u'_');
    // No key, application "tool", settings "/home/u/.config": "/home/u/.config/tool/tool.reg".
    return config + u'/' + key + u'/' + application + QStringLiteral(".reg");
}

QString GetProfileString(const QString& section, const QString& entry, const QString& def) {
    if (const auto redirect = RedirectFor(section, entry))
        return redirect->Get(section, entry, def);
    return GetProfileFileString(section, entry, def);
}

bool WriteProfileString(const QString& section, const QString& entry, const QString& value) {
    if (const auto redirect = RedirectFor(section, entry))
        return redirect->Write(section, entry, value);
    return WriteProfileFileString(section, entry, value);
}

bool ProfileFileHasText(const QString& section, const QString& entry) {
    return ReadFileValue(section, entry).type == StoredValue::Type::Text;
}

QString GetProfileFileString(const QString& section, const QString& entry, const QString& def) {
    const StoredValue value = ReadFileValue(section, entry);
    return value.type == StoredValue::Type::Text ? value.text : def;
}

bool WriteProfileFileString(const QString& section, const QString& entry, const QString& value) {
    const QString path = ProfileFilePath();
    // Without a settings folder the write fails at once and no file is touched.
    return !path.isEmpty() && SettingsStore(path).WriteText(SectionPath(section), entry, value);
}

bool RemoveProfileFileValue(const QString& section, const QString& entry) {
    const QString path = ProfileFilePath();
    return !path.isEmpty() && SettingsStore(path).Remove(SectionPath(section), entry);
}

std::int32_t GetProfileInt(const QString& section, const QString& entry, std::int32_t def) {
    const StoredValue value = ReadFileValue(section, entry);
    // Only a stored number counts; a text value "5" still gives def.
    return value.type == StoredValue::Type::Number ? value.number : def;
}

bool WriteProfileInt(const QString& section, const QString& entry, std::int32_t value) {
    const QString path = ProfileFilePath();
    return !path.isEmpty() && SettingsStore(path).WriteNumber(SectionPath(section), entry, value);
}
