// The place where the update check joins the main window. Until that part is built in, the
// window runs without an update check, shows its own build's version, and knows of no update.
// (The tray icon, sign-out and exit are in MainTray.cpp and MainSignOut.cpp.)
#include "mainwnd/CMainDlg.h"

void CMainDlg::StartUpgradeCheck() {}

bool CMainDlg::IsUpdateKnown() const {
    return false;
}

QString CMainDlg::ReadProductVersion() const {
    return QStringLiteral(QUORVANE_PRODUCT_VERSION);
}

void CMainDlg::OnUpgradeTimer(UINT_PTR) {}
