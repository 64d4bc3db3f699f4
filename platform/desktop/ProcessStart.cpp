#include "platform/desktop/ProcessStart.h"

#include <QProcess>
#include <QStandardPaths>

#include <mutex>

namespace {
// Starts may come from any thread; the capture is installed by the test's main thread.
std::mutex g_mutex;
ProcessStartCapture* g_capture = nullptr;

// pkexec runs its program with a clean environment and looks it up by absolute path only, so
// the program is made absolute here.
QString AbsoluteProgram(const QString& program) {
    if (program.startsWith(QLatin1Char('/')))
        return program;
    const QString found = QStandardPaths::findExecutable(program);
    return found.isEmpty() ? program : found;
}
} // namespace

QStringList StartCommandLine(const QString& program, const QStringList& arguments, StartMode mode) {
    QStringList line;
    switch (mode) {
    case StartMode::Normal:
        line << program;
        break;
    case StartMode::Elevated:
        line << QStringLiteral("pkexec") << AbsoluteProgram(program);
        break;
    }
    line << arguments;
    return line;
}

bool StartProcess(const QString& program, const QStringList& arguments, StartMode mode) {
    QStringList line = StartCommandLine(program, arguments, mode);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_capture)
            return g_capture->Take({program, arguments, mode, line});
    }
    QString executable = line.takeFirst();
    if (mode == StartMode::Elevated) {
        // Without pkexec there is no way to ask for elevation: the start fails here, as a refused
        // elevation does, instead of running the program without the rights it needs.
        executable = QStandardPaths::findExecutable(executable);
        if (executable.isEmpty())
            return false;
    }
    return QProcess::startDetached(executable, line);
}

ProcessStartCapture::ProcessStartCapture() {
    std::lock_guard<std::mutex> lock(g_mutex);
    m_previous = g_capture;
    g_capture = this;
}

ProcessStartCapture::~ProcessStartCapture() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_capture = m_previous;
}

void ProcessStartCapture::Answer(bool accepted) {
    std::lock_guard<std::mutex> lock(g_mutex);
    m_answers.push_back(accepted);
}

std::vector<ProcessStartCapture::Start> ProcessStartCapture::Starts() const {
    std::lock_guard<std::mutex> lock(g_mutex);
    return m_starts;
}

bool ProcessStartCapture::Take(Start start) {
    // Called with g_mutex held by StartProcess.
    m_starts.push_back(std::move(start));
    if (m_answers.empty())
        return true;
    const bool answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

ProcessStartCapture* ProcessStartCapture::Current() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_capture;
}
