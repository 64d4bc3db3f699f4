/*
 * Starts programs detached or runs them to their end, and sends both through the process-start
 * seam when a test has installed a ProcessStartCapture, so that nothing is executed then.
 * StartCommandLine builds the line that StartProcess executes, and the same line is recorded in
 * the capture. A capture keeps its records and its queued answers under the file's one mutex, so
 * starts from several threads interleave without losing entries.
 */
#include "platform/desktop/ProcessStart.h"

#include <QProcess>

#include <mutex>

namespace {
// Starts may come from any thread; the capture's records are kept under this lock.
std::mutex g_mutex;
} // namespace

QStringList StartCommandLine(const QString& program, const QStringList& arguments, StartMode mode) {
    QStringList line;
    switch (mode) {
    case StartMode::Normal:
        line << program;
        break;
    }
    line << arguments;
    return line;
}

bool StartProcess(const QString& program, const QStringList& arguments, StartMode mode) {
    QStringList line = StartCommandLine(program, arguments, mode);
    // With a capture installed, no process starts; the record carries the computed command line so
    // a test can compare it.
    if (ProcessStartCapture* capture = CurrentSeams().processStarts)
        return capture->Take({program, arguments, mode, line});
    // The program is the line's first element (the only mode puts it there), and whatever remains
    // are the arguments.
    const QString executable = line.takeFirst();
    return QProcess::startDetached(executable, line);
}

ProcessRun RunProcess(const QString& program, const QStringList& arguments, int timeoutMs) {
    if (ProcessStartCapture* capture = CurrentSeams().processStarts)
        return capture->TakeRun(
            {program, arguments, StartMode::Normal, QStringList{program} + arguments, true});
    ProcessRun run;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // Input and output go to the null device; only standard error is read afterwards, for
    // lastError.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start();
    // When the program does not start within 10 seconds, started stays false and exitCode stays
    // -1.
    if (!process.waitForStarted(10000))
        return run;
    run.started = true;
    if (!process.waitForFinished(timeoutMs)) {
        run.timedOut = true;
        process.kill(); // refused for a program that became another user's; it is then left
        process.waitForFinished(1000);
    } else if (process.exitStatus() == QProcess::NormalExit) {
        run.exitCode = process.exitCode();
    }
    // For standard error "warn\nerror: denied\n", lastError becomes "error: denied", trimmed and
    // cut to 300 characters.
    const QStringList lines =
        QString::fromUtf8(process.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
    if (!lines.isEmpty())
        run.lastError = lines.last().trimmed().left(300);
    return run;
}

ProcessStartCapture::ProcessStartCapture() : m_seam([this](Seams& s) { s.processStarts = this; }) {}

ProcessStartCapture::~ProcessStartCapture() = default;

void ProcessStartCapture::Answer(bool accepted) {
    std::lock_guard<std::mutex> lock(g_mutex);
    m_answers.push_back(accepted);
}

std::vector<ProcessStartCapture::Start> ProcessStartCapture::Starts() const {
    std::lock_guard<std::mutex> lock(g_mutex);
    return m_starts;
}

void ProcessStartCapture::AnswerRun(ProcessRun run) {
    std::lock_guard<std::mutex> lock(g_mutex);
    m_runs.push_back(std::move(run));
}

ProcessRun ProcessStartCapture::TakeRun(Start start) {
    std::lock_guard<std::mutex> lock(g_mutex);
    m_starts.push_back(std::move(start));
    // When no run is queued, the default is a started run with exit code 0.
    if (m_runs.empty()) {
        ProcessRun run;
        run.started = true;
        run.exitCode = 0;
        return run;
    }
    ProcessRun run = m_runs.front();
    m_runs.pop_front();
    return run;
}

bool ProcessStartCapture::Take(Start start) {
    std::lock_guard<std::mutex> lock(g_mutex);
    m_starts.push_back(std::move(start));
    // When no answer is queued, the start is accepted.
    if (m_answers.empty())
        return true;
    const bool answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}
