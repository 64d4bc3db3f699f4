/*
 * Keeps images of one cell size: Create must come first and sets the size, ReplaceIcon stores each
 * icon in premultiplied ARGB at that size, and Draw hands one to the context at its stored size.
 */
#include "common/ImageList.h"

#include <QPainter>

bool ImageList::Create(int cx, int cy) {
    DeleteImageList();
    // A refused size leaves the list deleted, not as it was.
    if (cx < 0 || cy < 0 || cx > 0x7FFF || cy > 0x7FFF)
        return false;
    m_cell = QSize(cx, cy);
    m_created = true;
    return true;
}

void ImageList::DeleteImageList() {
    m_created = false;
    m_cell = QSize();
    m_images.clear();
}

int ImageList::ReplaceIcon(int index, const QImage& icon) {
    if (!m_created || m_cell.isEmpty() || icon.isNull())
        return -1;
    if (index < -1 || index >= GetImageCount())
        return -1;
    // An icon of another size is stretched without keeping its aspect, so 32 x 16 in 16 x 16 cells
    // is squeezed.
    QImage cell = icon.size() == m_cell ? icon.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                                        : icon.scaled(m_cell, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                              .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (index == -1) {
        m_images.push_back(std::move(cell));
        return GetImageCount() - 1;
    }
    m_images[static_cast<std::size_t>(index)] = std::move(cell);
    return index;
}

void ImageList::Draw(DrawContext& dc, int index, QPoint pt) const {
    if (index < 0 || index >= GetImageCount())
        return;
    const QImage& image = GetImage(index);
    dc.DrawIconEx(pt, image, image.size());
}
