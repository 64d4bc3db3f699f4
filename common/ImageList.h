#pragma once

// A list of same-sized images: icons added to it are scaled to its cell size. Index 0 is the
// first image added.
#include "common/DrawContext.h"

#include <QImage>
#include <QSize>

#include <vector>

class ImageList {
public:
    // Makes an empty list of cx x cy cells (a list that existed is replaced); false when the
    // size cannot be a cell size.
    bool Create(int cx, int cy);
    void DeleteImageList();
    bool IsCreated() const { return m_created; }
    QSize GetCellSize() const { return m_cell; }

    // Replaces image index, or appends when index is -1; returns the image's index, or -1 when the
    // list refuses the icon (no list, an empty cell size, no such index, or an empty icon).
    int ReplaceIcon(int index, const QImage& icon);
    int GetImageCount() const { return static_cast<int>(m_images.size()); }
    const QImage& GetImage(int index) const { return m_images.at(static_cast<std::size_t>(index)); }

    // Draws image index at pt, blended over what is there.
    void Draw(DrawContext& dc, int index, QPoint pt) const;

private:
    bool m_created = false;
    QSize m_cell;
    std::vector<QImage> m_images;
};
