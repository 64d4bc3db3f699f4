#pragma once

// The "Privacy Policy" link: a flat text button in its own font and three colours of its own
// (normal, under the mouse, visited), underlined under the mouse, left-aligned on one line by
// default. A click, the Enter key or the space bar opens its address in the user's browser and
// marks it visited. At its first draw it takes its parent's font.
#include "platform/ui/WindowWidget.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QString>

class QPainter;

class CHyperlink : public WindowWidget<QAbstractButton> {
    // The class name tells Qt's accessibility which interface describes the link.
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CHyperlink)

public:
    enum AlignStyle { ALIGN_LEFT, ALIGN_RIGHT, ALIGN_CENTER };

    explicit CHyperlink(QWidget* parent = nullptr);

    // For a link a dialog made from its template: gives it its handle.
    void AttachToDialog();

    void SetURL(const QString& url) { m_strURL = url; }
    void SetURLPrefix(const QString& prefix) { m_strPrefix = prefix; }
    QString GetURL() const { return m_strURL; }

    void SetLinkFont(const QString& faceName, int height, bool italic, bool bold);
    void SetLinkFontFace(const QString& faceName);
    void CreateUnderlineFont();

    void OnDraw(QPainter* painter, const QRect& rect, UINT state);
    QSize SizeToContent(bool vCenter = false, bool hCenter = false);
    // Turns a space bar press into an Enter press; true when the message is the link's to act on.
    bool PreTranslateMessage(UINT message, WPARAM* key) const;

    // The framework link's values.
    QString m_strURL;
    QString m_strPrefix;
    bool m_bVisited = false;
    bool m_bMultilineText = false;
    bool m_bAlwaysUnderlineText = false;
    bool m_bHover = false;
    AlignStyle m_nAlignStyle = ALIGN_LEFT;

    QWidget* m_pParent = nullptr;
    QFont m_font;
    QFont m_fontUnderline;
    BOOL m_bFontInit = FALSE;
    BOOL m_bUnderlineReady = FALSE;
    BOOL m_bUseParentFont = TRUE;
    QColor m_clrNormal;
    QColor m_clrHover{0, 0, 255};
    QColor m_clrVisited{128, 0, 128};

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;

private:
    void OnClicked();
    void InvalidateIfDrawn();

    bool m_bKeyboardFocus = false;
};
