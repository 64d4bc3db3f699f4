// The places where the tray icon (with sign-out and exit) and the update check join the main
// window. Until those parts are built in, the window runs without a tray icon and without an
// update check, shows its own build's version, and knows of no update.
#include "mainwnd/CMainDlg.h"

void CMainDlg::AddTrayIcon() {}

void CMainDlg::RemoveTrayIcon() {}

void CMainDlg::StartUpgradeCheck() {}

bool CMainDlg::IsUpdateKnown() const {
    return false;
}

QString CMainDlg::ReadProductVersion() const {
    return QStringLiteral(QUORVANE_PRODUCT_VERSION);
}

void CMainDlg::OnUpgradeTimer(UINT_PTR) {}
