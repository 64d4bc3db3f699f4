#pragma once

// Dialog templates as C++ tables: the dialog's size in dialog units, its style and font, and its
// controls in template order (id, kind, rectangle in dialog units, style bits, text). Templates
// are installed once (res/ does it) and looked up by id.
//
// Dialog units map to pixels with the dialog base units of the screen's DPI (ScreenDpi.h):
// x and width by base-x / 4, y and height by base-y / 8, rounded like MulDiv.
#include "platform/Types.h"

#include <span>

enum class ControlKind {
    Button,  // push button, default button, check box, radio button, owner-drawn button (BS_*)
    Edit,    // single-line edit (ES_*)
    Static,  // text (SS_LEFT, SS_CENTER, SS_RIGHT)
    Picture, // image holder (SS_BITMAP, SS_ICON); the window sets the image
    ListBox, // list (LBS_*, WS_VSCROLL, WS_HSCROLL)
    GroupBox,
    Custom, // a control of the window's own class; DialogWindow::CreateControl makes it
};

struct DialogRect {
    int x;
    int y;
    int cx;
    int cy;
};

struct DialogItem {
    UINT id;
    ControlKind kind;
    DialogRect rect;
    DWORD style; // visible unless NOT_VISIBLE is among the bits (templates imply WS_VISIBLE)
    const char16_t* text;
};

// A control that starts hidden. The bit is the sizing-frame style, which no control here uses.
constexpr DWORD NOT_VISIBLE = 0x00040000;

struct DialogTemplate {
    UINT id;
    DialogRect rect;
    DWORD style;
    DWORD exStyle;
    const char16_t* caption;
    const char16_t* fontName; // u"MS Shell Dlg" maps to the installed sans font
    int fontPoints;
    std::span<const DialogItem> items;
};

// The template with this id, or null. Thread-safe after installation.
const DialogTemplate* FindDialogTemplate(UINT id);
// Installs the program's templates (res/ calls it once; tests may add their own).
void SetDialogTemplates(std::span<const DialogTemplate* const> templates);
