/*
 * Shows notification-area icons through QSystemTrayIcon and keeps one entry per owner and id in a
 * list used only on the user-interface thread. AddNotifyIcon creates the icon and its menu as
 * children of the owner's widget. Apply then copies the data into them and rewires clicks and menu
 * items so that they post messages to the owner. RemoveNotifyIcon deletes both objects, and the
 * next access to the list drops any entry whose icon is gone, whether it was deleted here or went
 * with its window. When a TrayIconCapture is current, each public call is handed to it instead.
 */
#include "platform/desktop/TrayIcon.h"

#include "platform/desktop/TrayIconCapture.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowMessages.h"
#include "platform/ui/WindowRegistry.h"

#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>

#include <algorithm>
#include <vector>

namespace {

// The longest tip the notification area keeps.
constexpr qsizetype kMaxTip = 127;

struct ShownIcon {
    WindowHandle owner;
    UINT id = 0;
    // Both are children of the owner's widget, so they go with the window.
    QPointer<QSystemTrayIcon> icon;
    QPointer<QMenu> menu;
};

// Every access prunes dead entries first, so FindShown never returns an icon whose window is gone;
// the vector is created once and never freed.
std::vector<ShownIcon>& Shown() {
    static auto* shown = new std::vector<ShownIcon>; // user-interface thread only
    // Icons whose owner has been destroyed took their Qt objects with them.
    std::erase_if(*shown, [](const ShownIcon& s) { return s.icon.isNull(); });
    return *shown;
}

ShownIcon* FindShown(WindowHandle owner, UINT id) {
    for (ShownIcon& s : Shown())
        if (s.owner == owner && s.id == id)
            return &s;
    return nullptr;
}

// Recurses into submenus; a separator flag is checked before the text, and each leaf item posts
// WM_COMMAND with its id, as a menu command does.
void FillMenu(QMenu* menu, const std::vector<PopupMenu::Item>& items, WindowHandle owner) {
    for (const PopupMenu::Item& item : items) {
        if (item.flags & MF_SEPARATOR) {
            menu->addSeparator();
        } else if (item.sub) {
            FillMenu(menu->addMenu(item.text), item.sub->Items(), owner);
        } else {
            QAction* action = menu->addAction(item.text);
            action->setEnabled(!(item.flags & MF_GRAYED));
            const UINT id = item.id;
            QObject::connect(action, &QAction::triggered, action,
                             [owner, id] { PostMessage(owner, WM_COMMAND, MAKEWPARAM(id, 0), 0); });
        }
    }
}

void Apply(ShownIcon& shown, const TrayIconData& data) {
    shown.icon->setIcon(data.icon);
    shown.icon->setToolTip(data.tip.left(kMaxTip));
    // Old actions are removed so that repeated Modify calls do not pile up items.
    shown.menu->clear();
    if (data.menu)
        FillMenu(shown.menu, data.menu->Items(), data.owner);
    // Reconnected on every change, so the reactions follow the data's menu and message.
    QObject::disconnect(shown.icon, &QSystemTrayIcon::activated, nullptr, nullptr);
    // With a menu, the desktop shows that menu on a right click, so only a menu-less icon posts
    // WM_RBUTTONDOWN.
    const bool reportRightClick = !data.menu;
    const WindowHandle owner = data.owner;
    const UINT id = data.id;
    const UINT message = data.callbackMessage;
    // The icon is the context object, so this connection ends when the icon is deleted.
    QObject::connect(shown.icon, &QSystemTrayIcon::activated, shown.icon,
                     [=](QSystemTrayIcon::ActivationReason reason) {
                         if (reason == QSystemTrayIcon::Trigger)
                             PostMessage(owner, message, id, WM_LBUTTONDOWN);
                         else if (reason == QSystemTrayIcon::Context && reportRightClick)
                             PostMessage(owner, message, id, WM_RBUTTONDOWN);
                     });
}

} // namespace

bool AddNotifyIcon(const TrayIconData& data) {
    if (TrayIconCapture* capture = TrayIconCapture::Current())
        return capture->Add(data);
    Window* window = window_registry::Find(data.owner);
    // A missing window or an existing icon with the same owner and id makes this call fail without
    // creating anything.
    if (!window || FindShown(data.owner, data.id))
        return false;
    ShownIcon shown;
    shown.owner = data.owner;
    shown.id = data.id;
    // Parenting to the owner's widget makes the window's destruction delete the icon and menu,
    // which nulls the QPointers.
    shown.icon = new QSystemTrayIcon(window->GetWidget());
    shown.menu = new QMenu(window->GetWidget());
    // Set once and kept: the menu's contents change, the menu object does not.
    shown.icon->setContextMenu(shown.menu);
    Apply(shown, data);
    shown.icon->show();
    Shown().push_back(shown);
    return true;
}

bool ModifyNotifyIcon(const TrayIconData& data) {
    if (TrayIconCapture* capture = TrayIconCapture::Current())
        return capture->Modify(data);
    ShownIcon* shown = FindShown(data.owner, data.id);
    if (!shown)
        return false;
    Apply(*shown, data);
    return true;
}

bool RemoveNotifyIcon(WindowHandle owner, UINT id) {
    if (TrayIconCapture* capture = TrayIconCapture::Current())
        return capture->Remove(owner, id);
    ShownIcon* shown = FindShown(owner, id);
    if (!shown)
        return false;
    shown->icon->hide();
    // Deleting the icon nulls its QPointer; the call to Shown below then erases the entry, so
    // `shown` must not be used after it.
    delete shown->icon.data();
    delete shown->menu.data();
    Shown(); // drops the entry
    return true;
}

// A capture answers for the desktop, so a test can pretend that there is no notification area.
bool IsNotifyAreaAvailable() {
    if (TrayIconCapture* capture = TrayIconCapture::Current())
        return capture->Available();
    return QSystemTrayIcon::isSystemTrayAvailable();
}
