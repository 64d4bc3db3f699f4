#pragma once

// CMemoryDC: an off-screen drawing surface of a given size. A window paints its background into
// it once per size and then copies it to the screen in one block on every repaint.
#include "common/DrawContext.h"

#include <QImage>
#include <QPainter>
#include <QSize>

#include <memory>

class CMemoryDC : public DrawContext {
public:
    CMemoryDC() = default;
    ~CMemoryDC() override;

    // Discards the current surface and makes a new one of size, compatible with pDC (a painter
    // that is painting, or null for the screen). Raises CVekException when the surface cannot be
    // made; the surface is then not valid. The size check is the caller's: the same size again
    // still makes a new surface.
    void Update(QPainter* pDC, QSize size);

    bool IsValid() const { return m_bValid; }
    QSize GetSize() const { return m_size; }
    // The surface's pixels (for copying to a window).
    const QImage& GetBitmap() const { return m_bitmap; }

    bool m_bValid = false;
    QSize m_size{0, 0};

private:
    void Release();

    QImage m_bitmap;
    std::unique_ptr<QPainter> m_ownPainter;
};
