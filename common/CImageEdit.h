#pragma once

// The single-line input field of the skinned windows: a rounded frame with an icon at the left
// and a thin separator after it, one line of text centred vertically, and a grey placeholder (the
// cue) while it is empty and unfocused. Two looks: inactive (grey border, first icon) while it is
// unfocused and shows its cue, active (green border with a light glow ring, second icon) while it
// has the focus or holds text.
//
// The cue is the window text itself: while m_bShowingCue is TRUE the text is the cue, not user
// input. A dialog sets the cue by assigning m_strCue and setting the text to it.
#include "common/CtlColor.h"
#include "platform/ui/WindowWidget.h"

#include <QColor>
#include <QImage>
#include <QLineEdit>
#include <QPen>
#include <QString>

class CImageEdit : public WindowWidget<QLineEdit>, public CtlColorReflector {
    // The class name tells Qt's accessibility which interface describes the box.
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CImageEdit)

public:
    explicit CImageEdit(QWidget* parent = nullptr);

    // For a field a dialog made from its template (DialogWindow::CreateControl): gives it its
    // handle and keeps the template's password setting.
    void AttachToDialog();
    // m_nIconGap and m_nIconSize from the dialog's horizontal scale.
    void SetScale(double scaleX);
    // The icons of the inactive and the active look; an icon that cannot be loaded is not drawn.
    void SetIcons(UINT normalId, UINT activeId);

    // Text colour by the cue flag, background m_clrBack.
    CtlBrush CtlColor(CtlColorDC* pDC, UINT nCtlColor) override;
    // True while the inactive look shows: unfocused and showing the cue.
    bool IsInactiveLook() const;
    // The margins of the text area inside the window (left, top, right, bottom).
    QMargins TextArea() const;
    // The template made it a password field (what is typed is hidden, whatever the look shows).
    bool IsPasswordField() const { return m_bPassword; }

    BOOL m_bShowingCue = TRUE;
    BOOL m_bShowIcon = TRUE;
    BOOL m_bGlow = TRUE;
    QColor m_clrBack{245, 250, 255};
    QColor m_clrBorder{148, 154, 159};
    QColor m_clrActiveBorder{109, 188, 101};
    QColor m_clrText{52, 58, 64};
    QPen m_penGlow{QColor(232, 244, 240), 2};
    QPen m_penSeparator{QColor(200, 212, 225), 1};
    QString m_strCue;
    int m_nIconGap = 0;
    int m_nRadius = 7;
    int m_nIconSize = 0;
    QImage m_hIcon;
    QImage m_hIconActive;

protected:
    const MessageTable* GetMessageTable() const override;
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

    LRESULT OnEraseBkgnd(WPARAM wParam, LPARAM lParam);
    void OnSetFocus();
    void OnKillFocus();
    void OnChange();
    void OnNcCalcSize();

private:
    void ApplyLook();

    bool m_bPassword = false;
};
