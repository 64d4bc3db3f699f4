#pragma once

// Control colours asked of the dialog (WM_CTLCOLOR): before a control of a skinned dialog paints,
// the dialog's OnCtlColor may set the control's text colour and background mode and give a brush
// for its background. A control that answers for itself (a reflected request) implements
// CtlColorReflector; the dialog's default behaviour passes the request on to it.
#include "common/DrawContext.h"
#include "platform/Types.h"

#include <QColor>

#include <optional>
#include <utility>

class QWidget;

constexpr UINT CTLCOLOR_MSGBOX = 0;
constexpr UINT CTLCOLOR_EDIT = 1;
constexpr UINT CTLCOLOR_LISTBOX = 2;
constexpr UINT CTLCOLOR_BTN = 3;
constexpr UINT CTLCOLOR_DLG = 4;
constexpr UINT CTLCOLOR_SCROLLBAR = 5;
constexpr UINT CTLCOLOR_STATIC = 6;

// What a handler sets for the control's text.
class CtlColorDC {
public:
    void SetTextColor(QColor color) { m_text = color; }
    void SetBkColor(QColor color) { m_back = color; }
    int SetBkMode(int mode) { return std::exchange(m_bkMode, mode); }

    std::optional<QColor> m_text;
    std::optional<QColor> m_back;
    int m_bkMode = OPAQUE;
};

// A brush: the colour a control's background is filled with, or none (the control keeps its own).
using CtlBrush = std::optional<QColor>;

class CtlColorReflector {
public:
    virtual ~CtlColorReflector() = default;
    virtual CtlBrush CtlColor(CtlColorDC* pDC, UINT nCtlColor) = 0;
};

// The request as WM_CTLCOLOR carries it (wParam points to it).
struct CtlColorRequest {
    CtlColorDC* dc = nullptr;
    QWidget* control = nullptr;
    UINT kind = CTLCOLOR_STATIC;
    CtlBrush brush;
};
