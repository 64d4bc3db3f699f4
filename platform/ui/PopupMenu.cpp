/*
 * Builds a tree of menu items from a menu template, lets callers read and change it, and shows it
 * as a pop-up. Load copies the template recursively, so each pop-up item owns a child PopupMenu.
 * TrackPopupMenu asks the process-wide track hook when one is set. Otherwise it fills a QMenu from
 * the tree with Fill and runs it. The chosen command id is then either returned or posted to the
 * owner.
 */
#include "platform/ui/PopupMenu.h"

#include "platform/ui/Messages.h"
#include "platform/ui/WindowMessages.h"

#include <QAction>
#include <QMenu>

namespace {

std::function<UINT(const PopupMenu&, QPoint)>& TrackHook() {
    // The hook is allocated once and never freed, so it stays valid even during static
    // destruction.
    static auto* hook = new std::function<UINT(const PopupMenu&, QPoint)>;
    return *hook;
}

// Submenus are filled by recursion into nested QMenus. A separator flag takes precedence over a
// submenu.
void Fill(QMenu* menu, const std::vector<PopupMenu::Item>& items) {
    for (const PopupMenu::Item& item : items) {
        if (item.flags & MF_SEPARATOR) {
            menu->addSeparator();
        } else if (item.sub) {
            Fill(menu->addMenu(item.text), item.sub->Items());
        } else {
            QAction* a = menu->addAction(item.text);
            // Each action stores its command id, so the action that exec returns gives back the id
            // directly.
            a->setData(item.id);
            a->setEnabled(!(item.flags & MF_GRAYED));
        }
    }
}

} // namespace

std::shared_ptr<PopupMenu> PopupMenu::Load(UINT menuId) {
    const MenuTemplate* t = FindMenuTemplate(menuId);
    if (!t)
        return nullptr;
    // This lambda has to be a std::function captured by reference, so that it can call itself for
    // nested pop-ups.
    std::function<std::shared_ptr<PopupMenu>(std::span<const MenuItemTemplate>)> build =
        [&](std::span<const MenuItemTemplate> items) {
            auto menu = std::make_shared<PopupMenu>();
            for (const MenuItemTemplate& it : items) {
                Item item;
                item.id = it.id;
                item.text = it.text ? QString::fromUtf16(it.text) : QString();
                item.flags = it.flags;
                if (it.flags & MF_POPUP)
                    item.sub = build(it.items);
                menu->m_items.push_back(std::move(item));
            }
            return menu;
        };
    return build(t->items);
}

std::shared_ptr<PopupMenu> PopupMenu::GetSubMenu(int pos) const {
    if (pos < 0 || pos >= static_cast<int>(m_items.size()))
        return nullptr;
    return m_items[static_cast<size_t>(pos)].sub;
}

bool PopupMenu::SetItemText(UINT id, const QString& text) {
    for (Item& item : m_items) {
        // Only plain command items match, and the search is depth-first. The first match wins, so
        // a duplicate id later in the tree keeps its text.
        if (!item.sub && !(item.flags & MF_SEPARATOR) && item.id == id) {
            item.text = text;
            return true;
        }
        if (item.sub && item.sub->SetItemText(id, text))
            return true;
    }
    return false;
}

UINT PopupMenu::TrackPopupMenu(UINT flags, QPoint screenPos, WindowHandle owner) {
    UINT chosen = 0;
    if (TrackHook()) {
        chosen = TrackHook()(*this, screenPos);
    } else {
        QMenu menu;
        Fill(&menu, m_items);
        if (QAction* a = menu.exec(screenPos))
            chosen = a->data().toUInt();
    }
    if (flags & TPM_RETURNCMD)
        return chosen;
    // Without TPM_RETURNCMD, dismissing the menu (chosen 0) posts nothing and returns FALSE.
    if (chosen != 0)
        PostMessage(owner, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
    return chosen != 0 ? TRUE : FALSE;
}

void PopupMenu::SetTrackHookForTest(std::function<UINT(const PopupMenu& menu, QPoint pos)> hook) {
    TrackHook() = std::move(hook);
}
