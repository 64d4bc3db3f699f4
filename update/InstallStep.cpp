/*
 * Turns a finished pkexec run into an InstallOutcome and a few words for the log. It runs the
 * install step and waits for it, and wraps that run in a worker that posts the outcome to a
 * window. RunInstaller calls OutcomeOfInstallRun and InstallOutcomeText, and StartInstaller calls
 * RunInstaller and reports with WM_INSTALL_RESULT.
 */
#include "update/InstallStep.h"

#include "core/Log.h"
#include "platform/ui/Messages.h"

InstallOutcome OutcomeOfInstallRun(const ProcessRun& run) {
    // The timeout is checked before the start flag, so a run that started and then ran out of time
    // counts as TimedOut. The exit code is read only for a run that started and ended.
    if (run.timedOut)
        return InstallOutcome::TimedOut;
    if (!run.started)
        return InstallOutcome::NotStarted;
    switch (run.exitCode) {
    case installstep::kInstalled:
        return InstallOutcome::Installed;
    case installstep::kPkexecDismissed:
        return InstallOutcome::Dismissed;
    case installstep::kPkexecNotAuthorized:
        return InstallOutcome::NotAuthorized;
    default:
        // Exit codes 4 through 9 are the step's refusals; any other code, such as 1 or 10, is a
        // failure.
        return run.exitCode >= installstep::kFileRefused && run.exitCode <= installstep::kNotNewer
                   ? InstallOutcome::Refused
                   : InstallOutcome::Failed;
    }
}

QString InstallOutcomeText(InstallOutcome outcome) {
    switch (outcome) {
    case InstallOutcome::Installed:
        return QStringLiteral("the new version is installed");
    case InstallOutcome::Dismissed:
        return QStringLiteral("the administrator prompt was dismissed");
    case InstallOutcome::NotAuthorized:
        return QStringLiteral("the administrator's consent was not given");
    case InstallOutcome::Refused:
        return QStringLiteral("the install step refused the package");
    case InstallOutcome::Failed:
        return QStringLiteral("the install step failed");
    case InstallOutcome::TimedOut:
        return QStringLiteral("the install step did not end in time");
    case InstallOutcome::NotStarted:
        return QStringLiteral("the install step could not be started");
    }
    // Reached only for a value outside the enumerators, which gets an empty text.
    return QString();
}

QStringList InstallStepArguments(const QString& version, const QString& installerPath) {
    return {QString::fromLatin1(kInstallStepProgram), version, installerPath};
}

InstallOutcome RunInstaller(const QString& installerPath, const QString& version) {
    WriteLog(QStringLiteral("Install version %1 from %2").arg(version, installerPath));
    const ProcessRun run = RunProcess(QString::fromLatin1(kPkexecProgram),
                                      InstallStepArguments(version, installerPath), kInstallStepTimeoutMs);
    const InstallOutcome outcome = OutcomeOfInstallRun(run);
    QString line = QStringLiteral("Upgrade to %1: %2").arg(version, InstallOutcomeText(outcome));
    // A line then reads like "Upgrade to 3.0.65: the install step refused the package (exit code
    // 9)". No code is shown for a run that never started or timed out.
    if (run.started && !run.timedOut)
        line += QStringLiteral(" (exit code %1)").arg(run.exitCode);
    if (!run.lastError.isEmpty())
        line += QStringLiteral(": ") + run.lastError;
    WriteLog(line);
    return outcome;
}

std::shared_ptr<WorkerThread> StartInstaller(const QString& installerPath, const QString& version,
                                             WindowHandle notify) {
    // The paths and the handle are captured by value, so the worker keeps its own copies.
    // PostMessage does not wait for the window.
    return WorkerThread::Start([installerPath, version, notify] {
        const InstallOutcome outcome = RunInstaller(installerPath, version);
        PostMessage(notify, WM_INSTALL_RESULT, static_cast<WPARAM>(outcome));
    });
}

QString UpgradeNotDoneText() {
    return QStringLiteral("The upgrade did not happen");
}
