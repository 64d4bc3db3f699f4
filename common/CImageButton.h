#pragma once

// The owner-drawn push button of every skinned window: per state a solid or rounded background
// (or the parent's background showing through), an icon from its own list, its text and an
// optional border; it follows the mouse and the keyboard focus itself.
//
// Colours: magenta (255, 0, 255) means "not set". With m_clrBack magenta the parent paints its
// own background under the button and the other background colours are not used.
#include "common/DrawContext.h"
#include "common/ImageList.h"
#include "common/winImage.h"
#include "platform/ui/WindowWidget.h"

#include <QAbstractButton>
#include <QColor>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>

class QPainter;

// Owner-draw item states.
constexpr UINT ODS_SELECTED = 0x0001;
constexpr UINT ODS_DISABLED = 0x0004;
constexpr UINT ODS_FOCUS = 0x0010;

// What the owner-draw operation gets: the target, the item's rectangle and its state bits.
struct DRAWITEMSTRUCT {
    UINT itemState = 0;
    QPainter* hDC = nullptr;
    QRect rcItem;
};

inline const QColor kColorNotSet(255, 0, 255);

class CImageButton : public WindowWidget<QAbstractButton> {
    // The class name tells Qt's accessibility which interface describes the button.
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CImageButton)

public:
    explicit CImageButton(QWidget* parent = nullptr);
    ~CImageButton() override;

    // Makes the button a visible child of parent with control id id, empty text and an empty
    // rectangle; its clicks reach the parent as WM_COMMAND (id, BN_CLICKED). Raises CVekException
    // when the window cannot be made.
    void Create(Window* parent, UINT id);
    // For a button a dialog made from its template (DialogWindow::CreateControl): gives it its
    // handle and takes m_size = 0 x 0 and m_bTabStop from the control, as Create does.
    void AttachToDialog();

    // Replace the image list by one of the rectangle's (or size's) size; unless m_bManualLayout,
    // move and size the window (parent coordinates). Icons must be added afterwards.
    void SetRect(const QRect& rect);
    void SetSize(QSize size);
    // SetRect with a rectangle of size around the window's current centre.
    void SetSizeCentered(QSize size);
    // Appends icon id (scaled to the list's size) and returns its index; replaceIcon puts it in
    // place of image 0.
    int AddIcon(ResourceModule module, UINT id);
    int replaceIcon(ResourceModule module, UINT id);
    // With m_bManualLayout, moves the icon to (x, y) inside the button; false otherwise.
    bool SetIconPos(int x, int y);

    virtual void DrawItem(const DRAWITEMSTRUCT& item);

    // Enables or disables the button for the time its work runs. A button that had the keyboard
    // focus when it was disabled takes it back when enabled again, unless the focus has been
    // moved on meanwhile: otherwise the focus would stay on whatever control it fell to (a close
    // button, say), and the next Enter would press that.
    void EnableKeepingFocus(bool enable);

    UINT GetDlgCtrlID() const { return m_nID; }
    // The state DrawItem shows: 0 normal, 1 hover, 2 pressed, 3 disabled.
    int DrawState(UINT itemState) const;

    QColor m_clrBorder = kColorNotSet;
    QColor m_clrBack = kColorNotSet;
    QColor m_clrPressed = kColorNotSet;
    QColor m_clrHover = kColorNotSet;
    QColor m_clrText = QColor(18, 0, 0);
    QColor m_clrDisabled = QColor(0, 0, 0);
    ImageList m_images;
    QSize m_size{0, 0};
    QPoint m_ptIcon{0, 0};
    bool m_bTabStop = false;
    bool m_bFocused = false;
    bool m_bMouseFocus = false;
    bool m_bHover = false;
    bool m_bManualLayout = false;
    bool m_bCustomTextColor = false;
    bool m_bRound = false;
    bool m_bUseImages = true;
    bool m_bPressedLook = false;
    bool m_bCenterText = true;
    QPoint m_ptText{0, 0};
    int m_nRadius = 8;

protected:
    const MessageTable* GetMessageTable() const override;
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

    void OnMouseMove();
    void OnMouseLeave();
    void OnLButtonDown();
    void OnSetFocus();
    void OnKillFocus();
    LRESULT OnEraseBkgnd(WPARAM, LPARAM);
    void OnPaint();

private:
    int LoadIconInto(int index, ResourceModule module, UINT id, const char* function, unsigned loadLine,
                     unsigned refuseLine);

    UINT m_nID = 0;
    Window* m_pParentWindow = nullptr;
    // Where the focus went when EnableKeepingFocus disabled the focused button (null otherwise).
    QPointer<QWidget> m_focusTakenBy;
};
