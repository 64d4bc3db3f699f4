#pragma once

// The elevated install step: pkexec (by its absolute path) runs our install program as root under
// our polkit action, which checks the downloaded package and installs it with the system's package
// tool. The client waits for its end on a worker and acts on the outcome: only an installed
// upgrade ends the program.
#include "platform/desktop/ProcessStart.h"
#include "platform/time/WorkerThread.h"
#include "platform/ui/WindowHandle.h"
#include "platform/ui/WindowMessages.h"

#include <QString>
#include <QStringList>

#include <memory>

constexpr char kPkexecProgram[] = "/usr/bin/pkexec";
constexpr char kInstallStepProgram[] = "/usr/libexec/quorvane/quorvane-install";
// How long the client waits for pkexec: the administrator prompt, the checks and the package
// tool (which the step itself stops after 15 minutes).
constexpr int kInstallStepTimeoutMs = 20 * 60 * 1000;

// Posted by the install worker to the window that started it; wParam is the InstallOutcome.
constexpr UINT WM_INSTALL_RESULT = WM_USER + 13;

enum class InstallOutcome {
    Installed,     // the new version is installed: the program ends
    Dismissed,     // the administrator prompt was dismissed (pkexec 126)
    NotAuthorized, // the authorization was refused or could not be obtained (pkexec 127)
    Refused,       // the step refused the package (name, version, downgrade, not a package, the file)
    Failed,        // the step or the package tool failed
    TimedOut,      // pkexec did not end in time
    NotStarted,    // pkexec could not be run, or no worker could be started
};

// The install step's own exit codes (its program's ExitCodes.h holds the same list).
namespace installstep {
constexpr int kInstalled = 0;
constexpr int kFileRefused = 4;
constexpr int kNotNewer = 9;
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecNotAuthorized = 127;
} // namespace installstep

InstallOutcome OutcomeOfInstallRun(const ProcessRun& run);
// For the log: what happened, in a few words.
QString InstallOutcomeText(InstallOutcome outcome);

// pkexec's arguments: the step, the offered version and the downloaded file.
QStringList InstallStepArguments(const QString& version, const QString& installerPath);

// Runs the step and waits for it (blocks: workers only); logs how it ended.
InstallOutcome RunInstaller(const QString& installerPath, const QString& version);

// Runs RunInstaller on a worker that posts WM_INSTALL_RESULT to notify. Null when no worker could
// be started.
std::shared_ptr<WorkerThread> StartInstaller(const QString& installerPath, const QString& version,
                                             WindowHandle notify);

// The notice a window shows when the upgrade did not happen.
QString UpgradeNotDoneText();
