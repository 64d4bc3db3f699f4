#pragma once

// A drawing target lent to the toolkit's painting code: a QPainter, with the handful of
// operations the toolkit's drawing rules are phrased in (solid fills, outlined rectangles and
// rounded rectangles, lines, text in a rectangle, block copies, region frames). Geometry follows
// the same conventions as the rules: a rectangle's right and bottom edges are exclusive, a 1-pixel
// outline lies on the rectangle's outermost pixels, a line leaves out its end point.
//
// The context never owns the painter: Attach lends one, Detach gives it back (see CAutoAttach).
#include "platform/Types.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPen>
#include <QRect>
#include <QRegion>
#include <QString>

class QPainter;

// DrawText formats.
constexpr UINT DT_LEFT = 0x0000;
constexpr UINT DT_CENTER = 0x0001;
constexpr UINT DT_RIGHT = 0x0002;
constexpr UINT DT_VCENTER = 0x0004;
constexpr UINT DT_WORDBREAK = 0x0010;
constexpr UINT DT_SINGLELINE = 0x0020;
constexpr UINT DT_CALCRECT = 0x0400;
constexpr UINT DT_WORD_ELLIPSIS = 0x00040000;

// Background modes of text.
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

class DrawContext {
public:
    DrawContext() = default;
    virtual ~DrawContext() = default;
    DrawContext(const DrawContext&) = delete;
    DrawContext& operator=(const DrawContext&) = delete;

    // Lends a painter; false (nothing attached) when it is null, not painting, or a painter is
    // already attached.
    bool Attach(QPainter* painter);
    QPainter* Detach();
    QPainter* GetSafeHdc() const { return m_painter; }

    void FillSolidRect(const QRect& r, QColor color);
    // Outline with the current pen, inside filled with the current brush.
    void Rectangle(const QRect& r);
    // The same with corners cut by an ellipse of ellipseW x ellipseH pixels.
    void RoundRect(const QRect& r, int ellipseW, int ellipseH);
    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    // Paints the boundary pixels of the region (a w x h frame inside its edge) in color.
    void FrameRgn(const QRegion& region, QColor color, int w, int h);

    QPen SelectPen(const QPen& pen);
    QBrush SelectBrush(const QBrush& brush);
    QFont SelectFont(const QFont& font);
    QFont GetCurrentFont() const;
    QColor SetTextColor(QColor color);
    int SetBkMode(int mode);
    QColor SetBkColor(QColor color);

    // Draws text in r by the DT_* format; with DT_CALCRECT draws nothing and returns the rectangle
    // the text needs (from r's top left). Returns the text's height otherwise.
    int DrawText(const QString& text, QRect* r, UINT format);

    // Copies src (or its part srcRect) into dst without blending, the colours as they are
    // (straight alpha is not applied), scaled by nearest pixel when the sizes differ.
    void StretchBlt(const QRect& dst, const QImage& src, const QRect& srcRect);
    void BitBlt(QPoint dst, const QImage& src);
    // Draws an icon blended over what is there, scaled to size.
    void DrawIconEx(QPoint pos, const QImage& icon, QSize size);

    // The dotted focus outline on r's outermost pixels (one ring per 96 DPI), inverting what is
    // there.
    void DrawFocusRect(const QRect& r);

    // Moves the origin so that the point p of the drawing lands on the target's (0, 0); returns
    // the previous origin.
    QPoint SetWindowOrg(QPoint p);
    void IntersectClipRect(const QRect& r);

protected:
    QPainter* m_painter = nullptr;

private:
    QPoint m_current;
    QPoint m_windowOrg;
    QColor m_textColor = Qt::black;
    QColor m_bkColor = Qt::white;
    int m_bkMode = OPAQUE;
};

// Fonts by LOGFONT height: a negative height is the character (em) height in pixels, a positive
// one the cell height (ascent plus descent), 0 keeps the base font's size.
QFont FontWithLogHeight(const QFont& base, int lfHeight);
// The LOGFONT height of a font: minus its character height in pixels.
int LogHeightOf(const QFont& font);

// A rectangle-with-rounded-corners region as the system's windows get it: [0, w) x [0, h) with
// each corner cut along an ellipse of ellipseW x ellipseH pixels.
QRegion RoundRectRegion(int w, int h, int ellipseW, int ellipseH);
