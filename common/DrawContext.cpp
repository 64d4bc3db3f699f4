/*
 * A drawing layer in the style of a device context over an attached QPainter. Attach must come
 * before any drawing call and Detach before the painter ends, as every method uses m_painter. The
 * layer keeps its own current point, window origin, text colour and background mode and colour,
 * which only LineTo, SetWindowOrg and DrawText read; drawing calls that change painter settings
 * save and restore them. Free functions turn a logical font height into a pixel size, read one
 * back, and build a rounded window outline as a region.
 */
#include "common/DrawContext.h"

#include "platform/ui/ScreenDpi.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <mutex>
#include <utility>

bool DrawContext::Attach(QPainter* painter) {
    // Refused for a null or inactive painter or while one is attached; colours and modes survive a
    // new attach.
    if (!painter || !painter->isActive() || m_painter)
        return false;
    m_painter = painter;
    m_current = QPoint();
    m_windowOrg = QPoint();
    return true;
}

QPainter* DrawContext::Detach() {
    QPainter* p = m_painter;
    m_painter = nullptr;
    return p;
}

void DrawContext::FillSolidRect(const QRect& r, QColor color) {
    // Empty or inverted rectangles draw nothing.
    if (r.width() > 0 && r.height() > 0)
        m_painter->fillRect(r, color);
}

void DrawContext::Rectangle(const QRect& r) {
    if (r.width() <= 0 || r.height() <= 0)
        return;
    m_painter->save();
    m_painter->setRenderHint(QPainter::Antialiasing, false);
    // QPainter outlines one pixel beyond the right and bottom edges; the rule's rectangle ends there.
    m_painter->drawRect(r.adjusted(0, 0, -1, -1));
    m_painter->restore();
}

void DrawContext::RoundRect(const QRect& r, int ellipseW, int ellipseH) {
    if (r.width() <= 0 || r.height() <= 0)
        return;
    m_painter->save();
    // Smoothed corners; the straight edges run through pixel centres and so stay sharp.
    m_painter->setRenderHint(QPainter::Antialiasing, true);
    // Inset half a pixel; the corner radii are half the ellipse sizes.
    const QRectF path = QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5);
    m_painter->drawRoundedRect(path, ellipseW / 2.0, ellipseH / 2.0);
    m_painter->restore();
}

void DrawContext::MoveTo(int x, int y) {
    m_current = QPoint(x, y);
}

void DrawContext::LineTo(int x, int y) {
    const QPoint from = m_current;
    QPoint to(x, y);
    m_current = to;
    if (from == to)
        return;
    // The end point is not part of the line.
    if (from.y() == to.y())
        to.rx() += to.x() > from.x() ? -1 : 1;
    else if (from.x() == to.x())
        to.ry() += to.y() > from.y() ? -1 : 1;
    m_painter->save();
    m_painter->setRenderHint(QPainter::Antialiasing, false);
    m_painter->drawLine(from, to);
    m_painter->restore();
}

void DrawContext::FrameRgn(const QRegion& region, QColor color, int w, int h) {
    // Inner pixels have their neighbours w to each side and h above and below all in the region;
    // the rest, a band w and h thick along the edge, is filled.
    const QRegion inner = region & region.translated(w, 0) & region.translated(-w, 0) &
                          region.translated(0, h) & region.translated(0, -h);
    for (const QRect& r : region - inner)
        m_painter->fillRect(r, color);
}

QPen DrawContext::SelectPen(const QPen& pen) {
    QPen old = m_painter->pen();
    m_painter->setPen(pen);
    return old;
}

QBrush DrawContext::SelectBrush(const QBrush& brush) {
    QBrush old = m_painter->brush();
    m_painter->setBrush(brush);
    return old;
}

QFont DrawContext::SelectFont(const QFont& font) {
    QFont old = m_painter->font();
    m_painter->setFont(font);
    return old;
}

QFont DrawContext::GetCurrentFont() const {
    return m_painter->font();
}

QColor DrawContext::SetTextColor(QColor color) {
    // Only DrawText reads these three; each setter returns the previous value.
    return std::exchange(m_textColor, color);
}

int DrawContext::SetBkMode(int mode) {
    return std::exchange(m_bkMode, mode);
}

QColor DrawContext::SetBkColor(QColor color) {
    return std::exchange(m_bkColor, color);
}

int DrawContext::DrawText(const QString& text, QRect* r, UINT format) {
    const QFontMetrics fm(m_painter->font());
    // Single line unless DT_WORDBREAK is given without DT_SINGLELINE.
    const bool singleLine = (format & DT_SINGLELINE) || !(format & DT_WORDBREAK);
    // Measures only: the top-left stays, the size is set, nothing is drawn; wrapping uses at least
    // width 1 and a practically unbounded height.
    if (format & DT_CALCRECT) {
        if (singleLine) {
            r->setSize(QSize(fm.horizontalAdvance(text), fm.height()));
        } else {
            const QRect b = fm.boundingRect(QRect(r->left(), r->top(), std::max(r->width(), 1), INT_MAX / 2),
                                            Qt::TextWordWrap, text);
            r->setSize(b.size());
        }
        return r->height();
    }
    int flags = (format & DT_CENTER)  ? Qt::AlignHCenter
                : (format & DT_RIGHT) ? Qt::AlignRight
                                      : Qt::AlignLeft;
    // Vertical centring holds only for single-line text; otherwise the text is top-aligned.
    flags |= ((format & DT_VCENTER) && (format & DT_SINGLELINE)) ? Qt::AlignVCenter : Qt::AlignTop;
    QString shown = text;
    if (singleLine) {
        flags |= Qt::TextSingleLine;
        if (format & DT_WORD_ELLIPSIS)
            shown = fm.elidedText(text, Qt::ElideRight, r->width());
    } else {
        flags |= Qt::TextWordWrap;
    }
    m_painter->save();
    // An opaque background fills just the text's bounding box with m_bkColor, before the text.
    if (m_bkMode == OPAQUE)
        m_painter->fillRect(m_painter->boundingRect(*r, flags, shown), m_bkColor);
    m_painter->setPen(m_textColor);
    QRect drawn;
    m_painter->drawText(*r, flags, shown, &drawn);
    m_painter->restore();
    return drawn.height();
}

void DrawContext::StretchBlt(const QRect& dst, const QImage& src, const QRect& srcRect) {
    if (dst.isEmpty() || src.isNull())
        return;
    m_painter->save();
    m_painter->setCompositionMode(QPainter::CompositionMode_Source);
    m_painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    // For non-premultiplied ARGB32 the alpha of a copy is forced to full, so a pixel 0x80FF0000
    // lands as 0xFFFF0000 rather than blended.
    if (src.format() == QImage::Format_ARGB32) {
        // A block copy takes the stored colours as they are; drawing would apply the alpha first.
        QImage opaque = src.copy(srcRect);
        for (int y = 0; y < opaque.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(opaque.scanLine(y));
            for (int x = 0; x < opaque.width(); ++x)
                line[x] |= 0xFF000000u;
        }
        m_painter->drawImage(dst, opaque);
    } else {
        m_painter->drawImage(dst, src, srcRect);
    }
    m_painter->restore();
}

void DrawContext::BitBlt(QPoint dst, const QImage& src) {
    // StretchBlt at the image's own size, so nothing is scaled.
    StretchBlt(QRect(dst, src.size()), src, src.rect());
}

void DrawContext::DrawIconEx(QPoint pos, const QImage& icon, QSize size) {
    if (icon.isNull() || size.isEmpty())
        return;
    m_painter->save();
    m_painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    m_painter->drawImage(QRect(pos, size), icon);
    m_painter->restore();
}

void DrawContext::DrawFocusRect(const QRect& r) {
    if (r.width() <= 0 || r.height() <= 0)
        return;
    m_painter->save();
    m_painter->setRenderHint(QPainter::Antialiasing, false);
    // Inverts what is there, like an XOR, but keeps the target opaque.
    m_painter->setCompositionMode(QPainter::CompositionMode_Difference);
    // Every other pixel, as the system's focus outline.
    QPen dots(Qt::white, 0);
    dots.setDashPattern({1, 1});
    m_painter->setPen(dots);
    m_painter->setBrush(Qt::NoBrush);
    // One pixel wide per 96 DPI, as the desktop widens its focus border with the scale, so the
    // outline stays visible at 200 %; each further ring lies inside the one before.
    const int rings = std::max(1, GetScreenDpiX() / 96);
    // Rings stop once the rectangle is too small for another one.
    for (int i = 0; i < rings && r.width() > 2 * i && r.height() > 2 * i; ++i)
        m_painter->drawRect(r.adjusted(i, i, -1 - i, -1 - i));
    m_painter->restore();
}

QPoint DrawContext::SetWindowOrg(QPoint p) {
    const QPoint old = m_windowOrg;
    // Moving the origin from (0, 0) to (10, 5) translates by (−10, −5), so logical (10, 5) lands
    // at device (0, 0).
    m_painter->translate(old - p);
    m_windowOrg = p;
    return old;
}

void DrawContext::IntersectClipRect(const QRect& r) {
    m_painter->setClipRect(r, Qt::IntersectClip);
}

QFont FontWithLogHeight(const QFont& base, int lfHeight) {
    QFont f = base;
    // Negative is a character height in pixels, positive a cell height, and zero leaves the base
    // size.
    if (lfHeight < 0) {
        f.setPixelSize(-lfHeight);
    } else if (lfHeight > 0) {
        // A cell height: the largest character size whose line fits in it. Finding it loads a
        // font engine for each size tried, so the answer is kept for the process: the skinned
        // windows ask for the same few fonts each time one is made.
        static std::mutex mutex;
        static std::map<std::pair<QString, int>, int> sizes;
        // Keyed by the font's key and the height, so different families or styles get their own
        // answers.
        const std::pair<QString, int> key{base.key(), lfHeight};
        {
            std::lock_guard lock(mutex);
            if (auto it = sizes.find(key); it != sizes.end()) {
                f.setPixelSize(it->second);
                return f;
            }
        }
        // Counts down from the cell height until the line fits or 1 is reached: for 24 the search
        // starts at pixel size 24.
        int px = lfHeight;
        f.setPixelSize(px);
        while (px > 1 && QFontMetrics(f).height() > lfHeight)
            f.setPixelSize(--px);
        // Two threads may measure the same key; emplace keeps the first answer.
        std::lock_guard lock(mutex);
        sizes.emplace(key, px);
    }
    return f;
}

int LogHeightOf(const QFont& font) {
    if (font.pixelSize() > 0)
        return -font.pixelSize();
    // Point sizes convert at the screen DPI: 9 pt at 96 DPI gives −12.
    return -static_cast<int>(std::lround(font.pointSizeF() * GetScreenDpiY() / 72.0));
}

QRegion RoundRectRegion(int w, int h, int ellipseW, int ellipseH) {
    if (w <= 0 || h <= 0)
        return QRegion();
    // The radii are clamped to half the width and height; each curved row is inset on both sides.
    const double rx = std::min(ellipseW, w) / 2.0;
    const double ry = std::min(ellipseH, h) / 2.0;
    const int rows = static_cast<int>(std::ceil(ry));
    auto inset = [&](int row) {
        // Distance of the row's centre from the ellipse's centre line, and the ellipse's width there.
        const double dy = ry - (row + 0.5);
        if (dy <= 0 || ry <= 0)
            return 0;
        const double t = 1.0 - (dy * dy) / (ry * ry);
        const double raw = rx - rx * std::sqrt(std::max(0.0, t));
        // With a 6 × 6 ellipse the three corner rows come out inset 2, 1 and 0 pixels.
        return std::max(0, static_cast<int>(std::ceil(raw - 0.25)));
    };
    // The full-width middle excludes the curved rows at top and bottom, empty when h is under
    // twice that count.
    QRegion region(0, rows, w, std::max(0, h - 2 * rows));
    // The row < h test keeps tiny heights in range; overlapping top and bottom rows merge in the
    // union.
    for (int row = 0; row < rows && row < h; ++row) {
        const int in = inset(row);
        region += QRect(in, row, w - 2 * in, 1);
        region += QRect(in, h - 1 - row, w - 2 * in, 1);
    }
    return region;
}
