#pragma once

// A menu loaded from a menu resource, changed item by item and tracked as a pop-up.
//
// TrackPopupMenu shows the menu at a screen point and waits for the choice. With TPM_RETURNCMD
// it returns the chosen command id (0 for none) and sends nothing; otherwise it posts WM_COMMAND
// (MAKEWPARAM(id, 0), lParam 0: a menu command) to the owner and returns TRUE when an item was
// chosen. Tests install a track hook that chooses instead of a person.
#include "platform/Types.h"
#include "platform/ui/MenuTemplate.h"
#include "platform/ui/WindowHandle.h"

#include <QPoint>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class PopupMenu {
public:
    struct Item {
        UINT id = 0;
        QString text;
        UINT flags = 0;
        std::shared_ptr<PopupMenu> sub;
    };

    // The menu resource id, or null when there is none.
    static std::shared_ptr<PopupMenu> Load(UINT menuId);

    // The pop-up at position pos, or null.
    std::shared_ptr<PopupMenu> GetSubMenu(int pos) const;
    // Changes the text of the item with command id; false when there is none.
    bool SetItemText(UINT id, const QString& text);
    const std::vector<Item>& Items() const { return m_items; }

    UINT TrackPopupMenu(UINT flags, QPoint screenPos, WindowHandle owner);

    // Tests: called instead of showing the menu; returns the chosen id (0 = none). Empty = show.
    static void SetTrackHookForTest(std::function<UINT(const PopupMenu& menu, QPoint pos)> hook);

private:
    std::vector<Item> m_items;
};
