#pragma once

// An icon in the desktop's notification area, owned by a window.
//
// Contract (user-interface thread only):
//  - AddNotifyIcon shows an icon with the image, the tip (at most 127 characters are kept) and the
//    context menu of the data; an owner has at most one icon per id. It returns false when the
//    owner is not a live window or already has an icon of that id. The icon goes away with
//    RemoveNotifyIcon or when its owner window is destroyed.
//  - A left click (the desktop's "activate") posts the callback message to the owner with
//    wParam = the icon's id and lParam = WM_LBUTTONDOWN.
//  - The icon always carries its context menu (desktops that speak StatusNotifierItem ignore an
//    icon without one, and they show that menu themselves on a right click). A right click
//    therefore shows the menu of the data; the item chosen there is posted to the owner as
//    WM_COMMAND with the item's id (MAKEWPARAM(id, 0), lParam 0, as a menu command), and
//    dismissing it posts nothing. Only an icon added without a menu reports the right click
//    itself: the callback message with lParam = WM_RBUTTONDOWN.
//  - Where the desktop has no notification area at all, IsNotifyAreaAvailable is false; an icon added
//    then is kept and appears if an area turns up later, but the user cannot reach it meanwhile.
//
// Tests create a TrayIconCapture (TrayIconCapture.h): icons are then recorded instead of shown,
// and the test clicks them.
#include "platform/Types.h"
#include "platform/ui/PopupMenu.h"
#include "platform/ui/WindowHandle.h"

#include <QIcon>
#include <QString>

#include <memory>

struct TrayIconData {
    WindowHandle owner;
    UINT id = 0;
    UINT callbackMessage = 0;
    QIcon icon;
    QString tip;
    std::shared_ptr<PopupMenu> menu; // the context menu; null: the right click is reported instead
};

bool AddNotifyIcon(const TrayIconData& data);
// Replaces the image, tip and menu of the owner's icon of that id; false when there is none.
bool ModifyNotifyIcon(const TrayIconData& data);
// False when the owner has no icon of that id.
bool RemoveNotifyIcon(WindowHandle owner, UINT id);
// True when the desktop has a notification area the user can reach the icon in.
bool IsNotifyAreaAvailable();
