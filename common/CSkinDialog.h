#pragma once

// The base of every skinned dialog: no system frame, a rounded outline, a background painted in
// one of five layouts into a surface that is rebuilt only when the size changes, up to four
// caption buttons, and dragging by any point not covered by a control. Every measure is a
// constant times m_scaleX or m_scaleY (the screen's DPI / 96), truncated; subclasses read the
// scales after calling OnInitDialog and scale their own controls the same way.
#include "common/CImageButton.h"
#include "common/CtlColor.h"
#include "common/winDC.h"
#include "common/winImage.h"
#include "platform/ui/DialogWindow.h"

#include <QFont>
#include <QImage>
#include <QRegion>

// Style bits.
constexpr int SKIN_CLOSE = 0x1;
constexpr int SKIN_MINIMIZE = 0x2;
constexpr int SKIN_INFO = 0x8;
constexpr int SKIN_ICON = 0x10;
constexpr int SKIN_CLOSE_WHITE = 0x100;

// Background layouts.
constexpr int SKIN_LAYOUT_SIDEBAR = 0;
constexpr int SKIN_LAYOUT_BANNER = 1;
constexpr int SKIN_LAYOUT_TITLED = 2;
constexpr int SKIN_LAYOUT_PLAIN = 3;
constexpr int SKIN_LAYOUT_PLAIN_ALT = 4;

// Command ids of the caption buttons (the close button sends IDCANCEL).
constexpr UINT ID_SKIN_MINIMIZE = 46023;
constexpr UINT ID_SKIN_INFO = 46024;

// The separator picture between caption buttons.
constexpr UINT IDB_SKIN_SEPARATOR = 146;

// Non-client messages and the hit-test answer that makes a point drag the window.
constexpr UINT WM_NCCALCSIZE = 0x0083;
constexpr UINT WM_NCHITTEST = 0x0084;
constexpr UINT WM_NCPAINT = 0x0085;
constexpr UINT WM_NCACTIVATE = 0x0086;
constexpr LRESULT HTCAPTION = 2;

class CSkinDialog : public DialogWindow {
public:
    CSkinDialog(UINT templateId, int layout, int style, QWidget* parent = nullptr,
                ResourceModule module = nullptr);
    ~CSkinDialog() override;

    QFont m_font; // caption text of the titled layout; set by the subclass
    double m_scaleX = 1.0;
    double m_scaleY = 1.0;
    int m_style;
    QImage m_hIcon;
    CImageButton* m_captionButtons[4] = {nullptr, nullptr, nullptr, nullptr};
    QImage m_separator;
    CMemoryDC m_memDC;
    ResourceModule m_hResInst;
    unsigned m_captionButtonCount = 0;
    QRegion m_rgn;
    int m_layout;

    // The scale level of m_scaleX (0, 1 or 2) and the caption-button factor it gives.
    int ScaleLevelOf() const;

protected:
    BOOL OnInitDialog() override;
    const MessageTable* GetMessageTable() const override;
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

    // A control's colours: the dialog's own request gets no brush; every other request goes to
    // the control itself when it answers for itself, else the control keeps its own colours.
    virtual CtlBrush OnCtlColor(CtlColorDC* pDC, QWidget* pWnd, UINT nCtlColor);

    void OnMinimize();
    LRESULT OnEraseBkgnd(WPARAM wParam, LPARAM lParam);
    LRESULT OnCtlColorMessage(WPARAM wParam, LPARAM lParam);
    LRESULT OnNcHitTest(WPARAM wParam, LPARAM lParam);
    // The window has no frame (the client area is the whole window), so these do nothing.
    LRESULT OnNcCalcSize(WPARAM, LPARAM);
    LRESULT OnNcActivate(WPARAM, LPARAM);
    LRESULT OnNcPaint(WPARAM, LPARAM);
    // Dragging by a point the hit test calls caption.
    LRESULT OnLButtonDown(WPARAM wParam, LPARAM lParam);
    LRESULT OnMouseMove(WPARAM wParam, LPARAM lParam);
    LRESULT OnLButtonUp(WPARAM wParam, LPARAM lParam);

private:
    void PaintCache(const QRect& r);
    void AskControlColors(QWidget* control);

    bool m_dragging = false;
    QPoint m_dragOffset;
};
