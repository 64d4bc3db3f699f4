// The main window's icon in the notification area: added at start-up, removed before every way
// out; a left click opens the window, the menu (menu 190: "Open Quorvane", "Exit") opens it or
// ends the program. The desktop may show the icon's menu itself (its choice then arrives as the
// item's command) or report the right click, which tracks the same menu here.
#include "mainwnd/CMainDlg.h"

#include "mainwnd/MainStrings.h"
#include "platform/ui/PopupMenu.h"
#include "platform/ui/ResourceTables.h"
#include "platform/ui/StringTable.h"

#include <QCursor>

namespace {

constexpr UINT IDI_APPLICATION_ICON = 128;

// Menu 190's first pop-up with its first item named after the product.
std::shared_ptr<PopupMenu> LoadTrayMenu() {
    const std::shared_ptr<PopupMenu> bar = PopupMenu::Load(IDR_TRAY_MENU);
    std::shared_ptr<PopupMenu> menu = bar ? bar->GetSubMenu(0) : nullptr;
    if (menu)
        menu->SetItemText(ID_TRAY_OPEN, LoadStringResource(IDS_OPEN_PRODUCT)
                                            .replace(QStringLiteral("%s"), QString::fromUtf16(kProductName)));
    return menu;
}

} // namespace

TrayIconData CMainDlg::TrayIcon() const {
    TrayIconData data;
    data.owner = GetSafeHwnd();
    data.id = kTrayIconId;
    data.callbackMessage = WM_TRAY_NOTIFY;
    data.icon = LoadIconResource(IDI_APPLICATION_ICON);
    data.tip = QString::fromUtf16(kProductName);
    data.menu = LoadTrayMenu();
    return data;
}

void CMainDlg::AddTrayIcon() {
    m_bTrayIcon = AddNotifyIcon(TrayIcon());
}

void CMainDlg::RemoveTrayIcon() {
    RemoveNotifyIcon(GetSafeHwnd(), kTrayIconId);
    m_bTrayIcon = false;
}

LRESULT CMainDlg::OnTrayNotify(WPARAM, LPARAM lParam) {
    switch (static_cast<UINT>(lParam)) {
    case WM_LBUTTONDOWN:
        OnTrayOpen();
        break;
    case WM_RBUTTONDOWN: {
        const std::shared_ptr<PopupMenu> menu = LoadTrayMenu();
        if (!menu)
            break;
        // The window is not brought to the front first: here that would show a hidden window,
        // and the menu closes by itself when the user clicks elsewhere.
        const UINT chosen = menu->TrackPopupMenu(TPM_BOTTOMALIGN | TPM_NONOTIFY | TPM_RETURNCMD,
                                                 QCursor::pos(), GetSafeHwnd());
        if (chosen == ID_TRAY_OPEN)
            OnTrayOpen();
        else if (chosen == ID_TRAY_EXIT)
            OnTrayExit();
        break;
    }
    default:
        break;
    }
    return 0;
}

void CMainDlg::OnTrayOpen() {
    if (m_nCurPage != PAGE_HOME)
        m_btnMessage.ShowWindow(SW_HIDE);
    ShowWindow(SW_SHOWNORMAL);
    SetForegroundWindow();
    setFocus();
}

void CMainDlg::OnTrayExit() {
    // A prompt open over the window ends first; its own run then returns into the work that
    // opened it, which finds the window ending.
    if (m_pSignOutPrompt)
        m_pSignOutPrompt->EndDialog(IDCANCEL);
    if (m_pUpgradePrompt)
        m_pUpgradePrompt->EndDialog(IDCANCEL);
    RemoveTrayIcon();
    Disconnect();
    JoinWorkers();
    EndDialog(IDOK);
}
