#pragma once

// Menu resources as C++ tables: items with a command id and text, separators, and pop-ups that
// hold further items. Installed by res/, loaded by id with PopupMenu::Load.
#include "platform/Types.h"

#include <span>

constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_SEPARATOR = 0x0800;

struct MenuItemTemplate {
    UINT id; // command id (0 for pop-ups and separators)
    const char16_t* text;
    UINT flags;
    std::span<const MenuItemTemplate> items; // the pop-up's items
};

struct MenuTemplate {
    UINT id;
    std::span<const MenuItemTemplate> items;
};

const MenuTemplate* FindMenuTemplate(UINT id);
void SetMenuTemplates(std::span<const MenuTemplate* const> menus);
