/*
 * Records tray icons for tests instead of showing them, keeping one vector of icons keyed by owner
 * window and id and a second vector logging every add, modify and remove in order. The constructor
 * gives ScopedSeams a lambda that puts this object in the seams' trayIcons, which Current reads
 * back. The click methods stand in for the user: they find the icon and post its callback message
 * to the owner, or, on a right click of an icon with a menu, track that menu and post the choice
 * as WM_COMMAND.
 */
#include "platform/desktop/TrayIconCapture.h"

#include "platform/ui/Messages.h"
#include "platform/ui/WindowMessages.h"

#include <QCursor>

#include <algorithm>

namespace {
// Tips are cut to this many characters: a 200-character tip keeps its first 127, in both the icon
// and its event.
constexpr qsizetype kMaxTip = 127;
} // namespace

TrayIconCapture::TrayIconCapture() : m_seam([this](Seams& s) { s.trayIcons = this; }) {}

TrayIconCapture::~TrayIconCapture() = default;

TrayIconCapture* TrayIconCapture::Current() {
    return CurrentSeams().trayIcons;
}

// An icon whose owner window is gone is not found, though it stays in m_icons until the next
// successful Add purges it.
const TrayIconData* TrayIconCapture::Find(WindowHandle owner, UINT id) const {
    for (const TrayIconData& icon : m_icons)
        if (icon.owner == owner && icon.id == id && IsWindow(owner))
            return &icon;
    return nullptr;
}

bool TrayIconCapture::Add(const TrayIconData& data) {
    // A dead owner or a duplicate owner/id pair is refused, and neither vector changes.
    if (!IsWindow(data.owner) || Find(data.owner, data.id))
        return false;
    // An icon of a destroyed owner is gone with it, as on the desktop.
    std::erase_if(m_icons, [](const TrayIconData& i) { return !IsWindow(i.owner); });
    TrayIconData kept = data;
    kept.tip = kept.tip.left(kMaxTip);
    m_icons.push_back(kept);
    m_events.push_back({Event::Added, kept});
    return true;
}

bool TrayIconCapture::Modify(const TrayIconData& data) {
    for (TrayIconData& icon : m_icons) {
        if (icon.owner == data.owner && icon.id == data.id && IsWindow(data.owner)) {
            // The whole record is replaced by data, so every field that should stay must be passed
            // again.
            icon = data;
            icon.tip = icon.tip.left(kMaxTip);
            m_events.push_back({Event::Modified, icon});
            return true;
        }
    }
    return false;
}

bool TrayIconCapture::Remove(WindowHandle owner, UINT id) {
    if (!Find(owner, id))
        return false;
    // Find has already checked that the owner is alive; this erases every entry with the pair.
    std::erase_if(m_icons, [&](const TrayIconData& i) { return i.owner == owner && i.id == id; });
    // The Removed event holds only owner and id; every other field keeps its default.
    TrayIconData removed;
    removed.owner = owner;
    removed.id = id;
    m_events.push_back({Event::Removed, removed});
    return true;
}

bool TrayIconCapture::LeftClick(WindowHandle owner, UINT id) {
    const TrayIconData* icon = Find(owner, id);
    if (!icon)
        return false;
    // The icon id goes in wParam and the mouse message in lParam.
    PostMessage(owner, icon->callbackMessage, id, WM_LBUTTONDOWN);
    return true;
}

bool TrayIconCapture::RightClick(WindowHandle owner, UINT id) {
    const TrayIconData* icon = Find(owner, id);
    if (!icon)
        return false;
    if (!icon->menu) {
        PostMessage(owner, icon->callbackMessage, id, WM_RBUTTONDOWN);
        return true;
    }
    // The desktop shows the icon's own menu; the choice reaches the owner as a menu command.
    const std::shared_ptr<PopupMenu> menu = icon->menu;
    // TPM_RETURNCMD makes the call return the chosen command id, 0 when nothing was chosen, so
    // this code posts the choice itself.
    const UINT chosen = menu->TrackPopupMenu(TPM_RETURNCMD | TPM_NONOTIFY, QCursor::pos(), owner);
    if (chosen != 0)
        PostMessage(owner, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
    return true;
}
