#pragma once

// Starts another program, detached: it is not waited for and lives on when this process ends
// (a relaunched copy of the client); or runs one to its end and reports how it ended (an elevated
// step whose outcome decides what the caller does next). Tests create a ProcessStartCapture,
// which sets itself as the process-start seam (platform/Seams.h) for its lifetime: it records
// each start instead of making it and gives the answer the test chose.
#include "platform/Seams.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <vector>

// How a program is started. A privileged step is never started detached: its outcome matters, so
// it is run with RunProcess through pkexec named by its absolute path.
enum class StartMode {
    Normal, // as the current user
};

// Starts the program with its arguments. True when the start was accepted: the program could be
// found and executed. What the program does afterwards is not known to the caller.
bool StartProcess(const QString& program, const QStringList& arguments, StartMode mode = StartMode::Normal);

// The command line StartProcess runs for the program, the arguments and the mode: the program
// first. Exposed so callers can log it and tests can compare it.
QStringList StartCommandLine(const QString& program, const QStringList& arguments, StartMode mode);

// How a program run to its end ended.
struct ProcessRun {
    bool started = false;  // the program could be executed
    bool timedOut = false; // it did not end within the bound; it was killed where that is allowed
    int exitCode = -1;     // its exit code when it ended by itself, else -1
    QString lastError;     // the last line it wrote on standard error (for the log)
};

// Runs the program (an absolute path: no search) with its arguments, no input and the caller's
// environment, and waits at most timeoutMs for it to end. Blocks: workers only.
ProcessRun RunProcess(const QString& program, const QStringList& arguments, int timeoutMs);

class ProcessStartCapture {
public:
    struct Start {
        QString program;
        QStringList arguments;
        StartMode mode;
        QStringList commandLine; // what would have been executed
        bool waited = false;     // a RunProcess run rather than a detached start
    };

    ProcessStartCapture();
    ~ProcessStartCapture();
    ProcessStartCapture(const ProcessStartCapture&) = delete;
    ProcessStartCapture& operator=(const ProcessStartCapture&) = delete;

    // Answers for the next starts, in order; when none is queued a start succeeds.
    void Answer(bool accepted);
    // Answers for the next runs, in order; when none is queued a run ends with exit code 0.
    void AnswerRun(ProcessRun run);
    std::vector<Start> Starts() const;

    // Used by StartProcess and RunProcess: record the start and give the answer. Thread-safe.
    bool Take(Start start);
    ProcessRun TakeRun(Start start);

private:
    std::vector<Start> m_starts;
    std::deque<bool> m_answers;
    std::deque<ProcessRun> m_runs;
    ScopedSeams m_seam;
};
