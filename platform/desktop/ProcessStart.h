#pragma once

// Starts another program, detached: it is not waited for and lives on when this process ends
// (the installer, a relaunched copy of the client). Tests create a ProcessStartCapture, which
// records each start instead of making it and gives the answer the test chose.
#include <QString>
#include <QStringList>

#include <deque>
#include <vector>

// How a program is started.
enum class StartMode {
    Normal,   // as the current user
    Elevated, // as root, after the desktop's authentication dialog (pkexec)
};

// Starts the program with its arguments. True when the start was accepted: the program (for an
// elevated start: pkexec) could be found and executed. What the program does afterwards, and for
// an elevated start whether the user granted the elevation, is not known to the caller: pkexec
// asks through the desktop's agent while we are already on our way out.
bool StartProcess(const QString& program, const QStringList& arguments, StartMode mode = StartMode::Normal);

// The command line StartProcess runs for the program, the arguments and the mode: the program
// first. Exposed so callers can log it and tests can compare it.
QStringList StartCommandLine(const QString& program, const QStringList& arguments, StartMode mode);

class ProcessStartCapture {
public:
    struct Start {
        QString program;
        QStringList arguments;
        StartMode mode;
        QStringList commandLine; // what would have been executed
    };

    ProcessStartCapture();
    ~ProcessStartCapture();
    ProcessStartCapture(const ProcessStartCapture&) = delete;
    ProcessStartCapture& operator=(const ProcessStartCapture&) = delete;

    // Answers for the next starts, in order; when none is queued a start succeeds.
    void Answer(bool accepted);
    std::vector<Start> Starts() const;

    // Used by StartProcess: records the start and gives the answer.
    bool Take(Start start);

    static ProcessStartCapture* Current();

private:
    std::vector<Start> m_starts;
    std::deque<bool> m_answers;
    ProcessStartCapture* m_previous;
};
