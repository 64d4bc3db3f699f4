// The places where the tray icon (with sign-out and exit) joins the main window. Until that part
// is built in, the window runs without a tray icon. (The update check: MainDlgUpgrade.cpp.)
#include "mainwnd/CMainDlg.h"

void CMainDlg::AddTrayIcon() {}

void CMainDlg::RemoveTrayIcon() {}
