// Sign-out: a confirmation over a dimmed window, then the tunnel goes down, the stored password
// is forgotten (so the next copy does not sign in by itself), and a fresh copy of the program
// is started with "-logout" to open the login window while this one ends.
#include "mainwnd/CMainDlg.h"

#include "common/CLayerDlg.h"
#include "common/CPromptDlg.h"
#include "common/ScaleLevel.h"
#include "core/Log.h"
#include "platform/desktop/ProcessStart.h"
#include "platform/files/Profile.h"

#include <QCoreApplication>

void CMainDlg::OnSignOut() {
    if (m_nCurPage == PAGE_SIGN_OUT)
        return;
    m_btnMessage.ShowWindow(SW_HIDE);
    const int previousPage = m_nCurPage;
    SwitchPage(PAGE_SIGN_OUT, false);

    CLayerDlg layer;
    layer.Create(this);
    CPromptDlg prompt(this);
    m_pSignOutPrompt = &prompt;
    const INT_PTR result = prompt.DoModal();
    m_pSignOutPrompt = nullptr;
    layer.DestroyWindow();

    if (result != IDOK) {
        SwitchPage(previousPage, false);
        const int column = Scaled(171 * m_scaleX);
        update(QRect(column, 0, width() - column, height()));
        return;
    }

    Disconnect();
    // The relaunch happens even when the password cannot be forgotten: the new copy, started with
    // "-logout", never signs in by itself.
    if (!WriteProfileString(QStringLiteral("Settings"), QStringLiteral("Password"), QString()))
        WriteLog(QStringLiteral("The stored password could not be cleared"));
    // The token would sign the next start in as well: it goes with the password, from whichever
    // store holds it.
    WriteProfileString(QStringLiteral("Settings"), QStringLiteral("AuthToken"), QString());
    const QString program = QCoreApplication::applicationFilePath();
    JoinWorkers();
    RemoveTrayIcon();
    KillTimer(TIMER_UPGRADE_CHECK);
    if (StartProcess(program, {QStringLiteral("-logout")})) {
        EndDialog(IDOK);
        return;
    }
    // The window stays, disconnected and without its tray icon (closing it now leaves it shown).
    WriteLog(QStringLiteral("Can not start %1").arg(program));
}
