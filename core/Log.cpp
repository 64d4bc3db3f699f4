#include "core/Log.h"

#include "core/SecretMask.h"
#include "platform/files/DataFolder.h"

#include <atomic>
#include <ctime>
#include <mutex>

QString g_strDataDir;
QString g_strLogFile;

namespace {

std::once_flag g_initOnce;
std::atomic<bool> g_initialised{false};

// What writing a record needs. Never destroyed: a worker abandoned at the program's end may
// still write a record while static destruction runs.
struct LogState {
    QString file; // g_strLogFile's value, kept here for that reason
    // False when the data folder could not be made ours; records are then dropped, as when it
    // cannot be created at all, rather than written into a folder someone else controls.
    bool folderUsable = false;
    // The log lock: held from formatting to the hand-over to the list so records never
    // interleave in the file and reach the list in file order. Recursive so that a list hook
    // that itself logs cannot deadlock the process.
    std::recursive_mutex lock;
    std::function<void(const QString&)> listHook;
};

LogState& State() {
    static auto* state = new LogState;
    return *state;
}

void Write(QString message, bool show) {
    if (!g_initialised.load(std::memory_order_acquire) || message.isEmpty())
        return;
    // The one place secrets are masked: whatever a caller logs reaches the file and the list
    // only through here.
    message = MaskSecrets(message);
    LogState& state = State();
    std::lock_guard lock(state.lock);
    const QString record =
        FormatLogTime(static_cast<std::int64_t>(std::time(nullptr))) + u' ' + message + u'\n';
    if (state.folderUsable)
        AppendToPrivateFile(state.file, record.toUtf8()); // a failed write loses the record, silently
    if (show && state.listHook)
        state.listHook(record);
}

} // namespace

void InitLog() {
    std::call_once(g_initOnce, [] {
        g_strDataDir = DataFolderPath(QStringLiteral("quorvane"));
        g_strLogFile = g_strDataDir + QStringLiteral("/log");
        State().file = g_strLogFile;
        State().folderUsable = EnsurePrivateFolder(g_strDataDir);
        g_initialised.store(true, std::memory_order_release);
    });
}

void WriteLog(QString message) {
    Write(std::move(message), false);
}

void WriteLogAndShow(QString message) {
    Write(std::move(message), true);
}

QString FormatLogTime(std::int64_t secondsSince1970) {
    const std::time_t t = static_cast<std::time_t>(secondsSince1970);
    std::tm local{};
    if (!localtime_r(&t, &local))
        return QString();
    char text[64];
    const size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return QString::fromLatin1(text, static_cast<qsizetype>(n));
}

void SetLogListHook(std::function<void(const QString& record)> hook) {
    LogState& state = State();
    std::lock_guard lock(state.lock);
    state.listHook = std::move(hook);
}
