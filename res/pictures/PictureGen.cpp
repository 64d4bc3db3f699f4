// Draws the toolkit's icons and pictures and writes them as PNG files into the folder given on the
// command line. Each icon is drawn at the pixel size it is used at, with its straight edges on
// the pixel grid, so it is sharp at every scale level rather than scaled from one master.
//
// Usage: quorvane_picgen <output folder>
#include "res/DrawnPictures.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QString>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

using namespace picturegen;

QImage Canvas(int s) {
    QImage image(s, s, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void Icon(unsigned id, int size, const std::function<void(QPainter&, int)>& draw) {
    QImage image = Canvas(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    draw(p, size);
    p.end();
    Save(image, QString("icon_%1.png").arg(id));
}

// Stroke width of the caption glyphs: 2, 3 and 4 pixels at 16, 24 and 32.
double Stroke(int s) {
    return s / 8.0;
}

void Cross(QPainter& p, int s, QColor c, double inset) {
    p.setPen(QPen(c, Stroke(s), Qt::SolidLine, Qt::RoundCap));
    const double a = s * inset;
    const double b = s - a;
    p.drawLine(QPointF(a, a), QPointF(b, b));
    p.drawLine(QPointF(b, a), QPointF(a, b));
}

void Bar(QPainter& p, int s, QColor c) {
    const int h = static_cast<int>(Stroke(s));
    const int w = s / 2;
    p.fillRect(QRect((s - w) / 2, (s - h) / 2 + s / 8, w, h), c);
}

// A letter i: a round dot and a stem on whole pixels, centred.
void LetterI(QPainter& p, int s, QColor c, double scale) {
    const int stem = s >= 32 ? 4 : 2;
    const int x = (s - stem) / 2;
    const int top = static_cast<int>(std::round(s * (0.5 - 0.05 * scale)));
    const int bottom = static_cast<int>(std::round(s * (0.5 + 0.26 * scale)));
    p.fillRect(QRect(x, top, stem, bottom - top), c);
    const double r = stem * 0.65;
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(s / 2.0, s * (0.5 - 0.24 * scale)), r, r);
}

void InfoRing(QPainter& p, int s, QColor c) {
    const double w = s / 16.0 + 0.5;
    p.setPen(QPen(c, w));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(s / 2.0, s / 2.0), s / 2.0 - w / 2 - 0.5, s / 2.0 - w / 2 - 0.5);
    LetterI(p, s, c, 0.8);
}

void Disc(QPainter& p, int s, QColor c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QRectF(0.5, 0.5, s - 1.0, s - 1.0));
}

void CaptionIcons() {
    struct Set {
        unsigned ids[3][3];                            // by level (16, 24, 32): normal, hover, pressed
        std::function<void(QPainter&, int, int)> draw; // state 0, 1, 2
    };
    const int sizes[3] = {16, 24, 32};
    const QColor dark(86, 92, 99);
    const Set sets[] = {
        // Close: dark grey, red, dark red.
        {{{138, 139, 140}, {218, 220, 222}, {219, 221, 223}},
         [dark](QPainter& p, int s, int state) {
             const QColor c[] = {dark, QColor(232, 72, 85), QColor(166, 29, 41)};
             Cross(p, s, c[state], 0.28);
         }},
        // Minimize: dark grey, light grey, grey-green.
        {{{132, 133, 134}, {237, 238, 239}, {233, 234, 236}},
         [dark](QPainter& p, int s, int state) {
             const QColor c[] = {dark, QColor(168, 174, 180), QColor(120, 150, 116)};
             Bar(p, s, c[state]);
         }},
        // Information: dark, grey, green.
        {{{156, 157, 158}, {230, 231, 232}, {227, 228, 229}},
         [dark](QPainter& p, int s, int state) {
             const QColor c[] = {dark, QColor(150, 156, 162), QColor(109, 188, 101)};
             InfoRing(p, s, c[state]);
         }},
        // Close on a coloured band: white, pale red, faint.
        {{{250, 260, 270}, {243, 244, 245}, {240, 241, 242}},
         [](QPainter& p, int s, int state) {
             const QColor c[] = {QColor(255, 255, 255), QColor(255, 196, 196), QColor(255, 255, 255, 150)};
             Cross(p, s, c[state], 0.28);
         }},
    };
    for (const Set& set : sets)
        for (int level = 0; level < 3; ++level)
            for (int state = 0; state < 3; ++state)
                Icon(set.ids[level][state], sizes[level], [&](QPainter& p, int s) { set.draw(p, s, state); });
}

void NoticeIcons() {
    // Level 0 and 1 are 24 pixels, level 2 is 32.
    const int sizes[3] = {24, 24, 32};
    const unsigned error[3] = {185, 292, 291};
    const unsigned warning[3] = {189, 294, 293};
    const unsigned info[3] = {186, 296, 295};
    const unsigned success[3] = {188, 290, 289};
    for (int level = 0; level < 3; ++level) {
        const int size = sizes[level];
        Icon(error[level], size, [](QPainter& p, int s) {
            Disc(p, s, QColor(239, 72, 54));
            p.setPen(QPen(Qt::white, s / 12.0 + 0.5, Qt::SolidLine, Qt::RoundCap));
            const double a = s * 0.34;
            p.drawLine(QPointF(a, a), QPointF(s - a, s - a));
            p.drawLine(QPointF(s - a, a), QPointF(a, s - a));
        });
        Icon(warning[level], size, [](QPainter& p, int s) {
            QPainterPath path;
            path.moveTo(s / 2.0, s * 0.08);
            path.lineTo(s - s * 0.04, s * 0.9);
            path.lineTo(s * 0.04, s * 0.9);
            path.closeSubpath();
            p.setPen(QPen(QColor(255, 170, 0), s / 12.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(QColor(255, 170, 0));
            p.drawPath(path);
            const int stem = s >= 32 ? 4 : 2;
            const int x = (s - stem) / 2;
            p.fillRect(QRect(x, static_cast<int>(s * 0.34), stem, static_cast<int>(s * 0.28)), Qt::white);
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            p.drawEllipse(QPointF(s / 2.0, s * 0.76), stem * 0.7, stem * 0.7);
        });
        Icon(info[level], size, [](QPainter& p, int s) {
            Disc(p, s, QColor(0, 123, 255));
            LetterI(p, s, Qt::white, 0.9);
        });
        Icon(success[level], size, [](QPainter& p, int s) {
            Disc(p, s, QColor(109, 188, 101));
            p.setPen(QPen(Qt::white, s / 12.0 + 0.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            QPolygonF tick;
            tick << QPointF(s * 0.28, s * 0.52) << QPointF(s * 0.44, s * 0.67) << QPointF(s * 0.72, s * 0.36);
            p.drawPolyline(tick);
        });
    }
}

// The separator between caption buttons: 1 x 38, a vertical gradient whose alpha falls from
// 255 to 4 (stored with straight alpha).
void Separator() {
    QImage image(1, 38, QImage::Format_ARGB32);
    const QColor top(212, 223, 235);
    const QColor bottom(244, 250, 255);
    for (int y = 0; y < 38; ++y) {
        const double t = y / 37.0;
        auto mix = [t](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * t)); };
        image.setPixel(0, y,
                       qRgba(mix(top.red(), bottom.red()), mix(top.green(), bottom.green()),
                             mix(top.blue(), bottom.blue()), mix(255, 4)));
    }
    Save(image, "picture_146.png");
}

} // namespace

int main(int argc, char** argv) {
    if (!Begin(argc, argv, "<output folder>"))
        return 2;
    CaptionIcons();
    NoticeIcons();
    Separator();
    return End();
}
