// Draws the update prompt's picture and button faces and writes them as PNG files into the folder
// given on the command line, each at the pixel size of its scale level so none is scaled.
//
// Usage: quorvane_update_pictures_gen <output folder>
#include "res/DrawnPictures.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <cstdio>

namespace {

using namespace picturegen;

const QColor kGreen(109, 188, 101);
const QColor kPaleGreen(226, 242, 224);
const QColor kBorder(212, 223, 235);

// A button face: a rounded outline around a fill, the text is drawn by the button on top.
void Face(unsigned id, int w, int h, const QColor& fill, const QColor& border) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    const double line = h / 28.0;
    p.setPen(QPen(border, line));
    p.setBrush(fill);
    const double r = h * 0.25;
    p.drawRoundedRect(QRectF(line / 2, line / 2, w - line, h - line), r, r);
    p.end();
    Save(image, QString("icon_%1.png").arg(id));
}

// The prompt's picture: a green circle holding a white upward arrow over a tray.
void Picture(unsigned id, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    const double u = size / 16.0;
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    p.drawEllipse(QRectF(0.5 * u, 0.5 * u, 15 * u, 15 * u));
    QPainterPath arrow;
    arrow.moveTo(8 * u, 3 * u);
    arrow.lineTo(12 * u, 7.5 * u);
    arrow.lineTo(9.4 * u, 7.5 * u);
    arrow.lineTo(9.4 * u, 10.5 * u);
    arrow.lineTo(6.6 * u, 10.5 * u);
    arrow.lineTo(6.6 * u, 7.5 * u);
    arrow.lineTo(4 * u, 7.5 * u);
    arrow.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(arrow);
    p.setPen(QPen(Qt::white, 1.1 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const QPointF tray[] = {{4 * u, 10.5 * u}, {4 * u, 12.5 * u}, {12 * u, 12.5 * u}, {12 * u, 10.5 * u}};
    p.drawPolyline(tray, 4);
    p.end();
    Save(image, QString("picture_%1.png").arg(id));
}

} // namespace

int main(int argc, char** argv) {
    if (!Begin(argc, argv, "<output folder>"))
        return 2;

    // Faces at the buttons' sizes of scale levels 0, 1 and 2.
    Face(200, 74, 28, Qt::white, kBorder);
    Face(274, 111, 42, Qt::white, kBorder);
    Face(207, 148, 56, Qt::white, kBorder);
    Face(201, 82, 36, kPaleGreen, kGreen);
    Face(277, 123, 54, kPaleGreen, kGreen);
    Face(276, 164, 72, kPaleGreen, kGreen);
    Face(202, 133, 36, kPaleGreen, kGreen);
    Face(279, 200, 54, kPaleGreen, kGreen);
    Face(281, 256, 69, kPaleGreen, kGreen);

    Picture(197, 56);
    Picture(284, 84);
    Picture(204, 112);
    return End();
}
