// Draws the sign-in windows' icons and pictures and writes them as PNG files into the folder
// given on the command line. Each is drawn at the pixel size of its scale level (level 0: 100 %
// and 125 %, level 1: the sizes between, level 2: 200 %), so it is sharp rather than scaled.
//
// Usage: quorvane_signin_picgen <output folder>
#include "res/DrawnPictures.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <cstdio>
#include <functional>

namespace {

using namespace picturegen;

const QColor kGrey(122, 122, 122);
const QColor kGreen(109, 188, 101);

void Draw(const QString& name, int size, const std::function<void(QPainter&, double)>& draw) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    draw(p, size);
    p.end();
    Save(image, name);
}

// The customer: a building with windows.
void Building(QPainter& p, double s) {
    const double w = s / 16.0;
    p.setPen(QPen(kGrey, 1.2 * w));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(3 * w, 2 * w, 10 * w, 12.5 * w));
    p.setPen(Qt::NoPen);
    p.setBrush(kGrey);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c)
            p.drawRect(QRectF((5.2 + c * 3.6) * w, (4.2 + r * 2.8) * w, 2 * w, 1.6 * w));
}

// The user: a head and shoulders.
void Person(QPainter& p, double s) {
    const double w = s / 16.0;
    p.setPen(Qt::NoPen);
    p.setBrush(kGrey);
    p.drawEllipse(QRectF(5 * w, 1.5 * w, 6 * w, 6 * w));
    QPainterPath body;
    body.moveTo(2 * w, 15 * w);
    body.cubicTo(2 * w, 9 * w, 14 * w, 9 * w, 14 * w, 15 * w);
    body.closeSubpath();
    p.drawPath(body);
}

// The password: a padlock.
void Padlock(QPainter& p, double s) {
    const double w = s / 16.0;
    p.setPen(QPen(kGrey, 1.6 * w));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(4.5 * w, 1.5 * w, 7 * w, 8 * w), 0, 180 * 16);
    p.drawLine(QPointF(4.5 * w, 5.5 * w), QPointF(4.5 * w, 7.5 * w));
    p.drawLine(QPointF(11.5 * w, 5.5 * w), QPointF(11.5 * w, 7.5 * w));
    p.setPen(Qt::NoPen);
    p.setBrush(kGrey);
    p.drawRoundedRect(QRectF(2.5 * w, 7 * w, 11 * w, 8 * w), 1.5 * w, 1.5 * w);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(7 * w, 9.5 * w, 2 * w, 2 * w));
}

// The verification code: a message bubble with three dots.
void Bubble(QPainter& p, double s) {
    const double w = s / 16.0;
    p.setPen(Qt::NoPen);
    p.setBrush(kGrey);
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(1 * w, 2 * w, 14 * w, 9.5 * w), 2 * w, 2 * w);
    bubble.moveTo(4 * w, 11 * w);
    bubble.lineTo(4 * w, 14.5 * w);
    bubble.lineTo(8 * w, 11 * w);
    bubble.closeSubpath();
    p.drawPath(bubble.simplified());
    p.setBrush(Qt::white);
    for (int i = 0; i < 3; ++i)
        p.drawEllipse(QRectF((3.5 + i * 3.5) * w, 5.75 * w, 2 * w, 2 * w));
}

// The logo on the green band: a white ring with a tail.
void Logo(QPainter& p, double s) {
    const double w = s / 16.0;
    p.setPen(QPen(Qt::white, 2.2 * w, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(2 * w, 2 * w, 11 * w, 11 * w));
    p.drawLine(QPointF(10 * w, 10 * w), QPointF(14 * w, 14 * w));
}

// The privacy picture: a green shield with a white tick.
void Shield(QPainter& p, double s) {
    const double w = s / 16.0;
    QPainterPath shield;
    shield.moveTo(8 * w, 0.5 * w);
    shield.lineTo(14.5 * w, 3 * w);
    shield.cubicTo(14.5 * w, 10 * w, 11 * w, 13.5 * w, 8 * w, 15.5 * w);
    shield.cubicTo(5 * w, 13.5 * w, 1.5 * w, 10 * w, 1.5 * w, 3 * w);
    shield.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    p.drawPath(shield);
    p.setPen(QPen(Qt::white, 1.6 * w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const QPointF tick[] = {{5 * w, 8 * w}, {7.2 * w, 10.2 * w}, {11 * w, 5.8 * w}};
    p.drawPolyline(tick, 3);
}

} // namespace

int main(int argc, char** argv) {
    if (!Begin(argc, argv, "<output folder>"))
        return 2;

    // Icons by scale level 0, 1, 2 at 16, 24 and 32 pixels.
    const struct {
        unsigned ids[3];
        void (*draw)(QPainter&, double);
    } icons[] = {{{183, 257, 259}, Building},
                 {{275, 267, 269}, Person},
                 {{180, 264, 262}, Padlock},
                 {{315, 317, 316}, Bubble}};
    const int iconSizes[3] = {16, 24, 32};
    for (const auto& icon : icons)
        for (int level = 0; level < 3; ++level)
            Draw(QString("icon_%1.png").arg(icon.ids[level]), iconSizes[level], icon.draw);

    const int logoSizes[3] = {20, 30, 40};
    const unsigned logoIds[3] = {240, 217, 216};
    const int shieldSizes[3] = {32, 48, 64};
    const unsigned shieldIds[3] = {305, 307, 306};
    for (int level = 0; level < 3; ++level) {
        Draw(QString("picture_%1.png").arg(logoIds[level]), logoSizes[level], Logo);
        Draw(QString("picture_%1.png").arg(shieldIds[level]), shieldSizes[level], Shield);
    }
    return End();
}
