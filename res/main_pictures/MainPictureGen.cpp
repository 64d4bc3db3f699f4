// Draws the main window's icons and pictures and writes them as PNG files into the folder given
// on the command line; with a second folder it also writes the Home page's picture files
// anim.png, anim15.png and anim2x.png there (the files the window reads from the "res" folder
// beside the program). Each picture is drawn at the pixel size of its scale level (level 0: 100 %
// and 125 %, level 1: the sizes between, level 2: 200 %), so it is sharp rather than scaled.
//
// Usage: quorvane_main_pictures_gen <output folder> [<picture file folder>]
#include "res/DrawnPictures.h"

#include <QColor>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

using namespace picturegen;

const QColor kGreen(109, 188, 101);
const QColor kDarkText(52, 58, 64);
const QColor kMagenta(249, 72, 243);
const QColor kGrey(153, 153, 153);

QImage Canvas(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Draws on a square canvas of size pixels; draw gets the painter and the size.
void DrawSquare(const QString& name, int size, const std::function<void(QPainter&, double)>& draw) {
    QImage image = Canvas(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    draw(p, size);
    p.end();
    Save(image, name);
}

// The product mark: a ring with a tail, in the given colour, on a 16-unit grid.
void Mark(QPainter& p, double s, const QColor& color) {
    const double w = s / 16.0;
    p.setPen(QPen(color, 2.2 * w, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(2 * w, 2 * w, 11 * w, 11 * w));
    p.drawLine(QPointF(10 * w, 10 * w), QPointF(14 * w, 14 * w));
}

// The application icon: the white mark on a green rounded square.
void AppIcon(QPainter& p, double s) {
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    p.drawRoundedRect(QRectF(0, 0, s, s), s / 5, s / 5);
    Mark(p, s, Qt::white);
}

// The emblem in the green column: a white disc ring around the mark.
void Emblem(QPainter& p, double s) {
    const double w = s / 16.0;
    p.setPen(QPen(Qt::white, 0.8 * w));
    p.setBrush(QColor(255, 255, 255, 40));
    p.drawEllipse(QRectF(0.5 * w, 0.5 * w, 15 * w, 15 * w));
    p.save();
    p.translate(3 * w, 3 * w);
    Mark(p, 10 * w, Qt::white);
    p.restore();
}

// The logo with the product name, for the light pages: the green mark and "Quorvane".
void DrawLogo(const QString& name, int width, int height) {
    QImage image = Canvas(width, height);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    Mark(p, height, kGreen);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(static_cast<int>(height * 0.72));
    font.setBold(true);
    p.setFont(font);
    p.setPen(kDarkText);
    p.drawText(QRectF(height * 1.15, 0, width - height * 1.15, height), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Quorvane"));
    p.end();
    Save(image, name);
}

// The clock shown while connected.
void Clock(QPainter& p, double s) {
    const double w = s / 16.0;
    p.setPen(QPen(kGrey, 1.4 * w));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(1.5 * w, 1.5 * w, 13 * w, 13 * w));
    p.setPen(QPen(kGrey, 1.4 * w, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8 * w, 8 * w), QPointF(8 * w, 4 * w));
    p.drawLine(QPointF(8 * w, 8 * w), QPointF(11 * w, 9.5 * w));
}

// An arrow pointing down (receive) or up (send).
void Arrow(QPainter& p, double s, const QColor& color, bool down) {
    QPainterPath path;
    const double m = s / 2;
    if (down) {
        path.moveTo(m - s * 0.18, 0);
        path.lineTo(m + s * 0.18, 0);
        path.lineTo(m + s * 0.18, s * 0.45);
        path.lineTo(s, s * 0.45);
        path.lineTo(m, s);
        path.lineTo(0, s * 0.45);
        path.lineTo(m - s * 0.18, s * 0.45);
    } else {
        path.moveTo(m - s * 0.18, s);
        path.lineTo(m + s * 0.18, s);
        path.lineTo(m + s * 0.18, s * 0.55);
        path.lineTo(s, s * 0.55);
        path.lineTo(m, 0);
        path.lineTo(0, s * 0.55);
        path.lineTo(m - s * 0.18, s * 0.55);
    }
    path.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(path);
}

// Navigation icons, white on the green column.
void Home(QPainter& p, double s) {
    const double w = s / 16.0;
    p.setPen(QPen(Qt::white, 1.5 * w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const QPointF roof[] = {{1.5 * w, 8 * w}, {8 * w, 2 * w}, {14.5 * w, 8 * w}};
    p.drawPolyline(roof, 3);
    p.drawRect(QRectF(3.75 * w, 7.5 * w, 8.5 * w, 7 * w));
    p.drawRect(QRectF(6.75 * w, 10.5 * w, 2.5 * w, 4 * w));
}

void Gear(QPainter& p, double s) {
    const double w = s / 16.0;
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.save();
    p.translate(8 * w, 8 * w);
    for (int i = 0; i < 8; ++i) {
        p.drawRect(QRectF(-1.3 * w, -7.2 * w, 2.6 * w, 3 * w));
        p.rotate(45);
    }
    p.restore();
    p.drawEllipse(QRectF(2.8 * w, 2.8 * w, 10.4 * w, 10.4 * w));
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.drawEllipse(QRectF(5.6 * w, 5.6 * w, 4.8 * w, 4.8 * w));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void LogLines(QPainter& p, double s) {
    const double w = s / 16.0;
    p.setPen(QPen(Qt::white, 1.3 * w));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(2.5 * w, 1.5 * w, 11 * w, 13 * w), 1.5 * w, 1.5 * w);
    for (int i = 0; i < 3; ++i)
        p.drawLine(QPointF(5 * w, (5 + i * 3) * w), QPointF(11 * w, (5 + i * 3) * w));
}

void Door(QPainter& p, double s) {
    const double w = s / 16.0;
    p.setPen(QPen(Qt::white, 1.4 * w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const QPointF frame[] = {{9 * w, 4 * w},    {9 * w, 1.5 * w},  {2 * w, 1.5 * w},
                             {2 * w, 14.5 * w}, {9 * w, 14.5 * w}, {9 * w, 12 * w}};
    p.drawPolyline(frame, 6);
    p.drawLine(QPointF(6 * w, 8 * w), QPointF(14.5 * w, 8 * w));
    const QPointF head[] = {{11.5 * w, 5 * w}, {14.5 * w, 8 * w}, {11.5 * w, 11 * w}};
    p.drawPolyline(head, 3);
}

// The "new version" badge beside the update button: a small green pill with "NEW".
void DrawBadge(const QString& name, int width, int height) {
    QImage image = Canvas(width, height);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(232, 76, 61));
    p.drawRoundedRect(QRectF(0, 0, width, height), height / 2.0, height / 2.0);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(static_cast<int>(height * 0.75));
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, width, height), Qt::AlignCenter, QStringLiteral("NEW"));
    p.end();
    Save(image, name);
}

// The Home page's picture: a quiet band of network links and nodes in the page's pale colours,
// as wide as the area right of the column and drawn at the height it is shown with.
void DrawHomePicture(const QString& folder, const QString& name, double scale) {
    const int width = static_cast<int>(429 * scale);
    const int height = static_cast<int>(124 * scale);
    QImage image = Canvas(width, height);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QColor lines[] = {QColor(212, 223, 235), QColor(190, 222, 186), QColor(225, 232, 240)};
    for (int band = 0; band < 3; ++band) {
        QPainterPath wave;
        const double base = height * (0.45 + 0.17 * band);
        wave.moveTo(0, base);
        for (int x = 0; x <= width; x += 4)
            wave.lineTo(x, base + std::sin(x / (58.0 * scale) + band * 1.7) * 9 * scale);
        p.setPen(QPen(lines[band], 1.5 * scale));
        p.setBrush(Qt::NoBrush);
        p.drawPath(wave);
    }
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 9; ++i) {
        const double x = (24 + i * 48) * scale;
        const int band = i % 3;
        const double y =
            height * (0.45 + 0.17 * band) + std::sin(x / (58.0 * scale) + band * 1.7) * 9 * scale;
        p.setBrush(i % 2 ? QColor(109, 188, 101, 150) : QColor(160, 190, 220, 160));
        p.drawEllipse(QPointF(x, y), 3.5 * scale, 3.5 * scale);
    }
    p.end();
    Save(image, name, folder);
}

} // namespace

int main(int argc, char** argv) {
    if (!Begin(argc, argv, "<output folder> [<picture file folder>]", 1))
        return 2;
    // Text needs the font database, which needs the application object.
    int qtArgc = 1;
    QGuiApplication application(qtArgc, argv);

    // The application icon in several sizes.
    for (int size : {16, 24, 32, 48, 64})
        DrawSquare(QString("icon_128_%1.png").arg(size), size, AppIcon);

    // Navigation icons by scale level at 16, 24 and 32 pixels.
    const struct {
        unsigned ids[3];
        void (*draw)(QPainter&, double);
    } icons[] = {{{420, 421, 422}, Home},
                 {{423, 424, 425}, Gear},
                 {{426, 427, 428}, LogLines},
                 {{429, 430, 431}, Door}};
    const int iconSizes[3] = {16, 24, 32};
    for (const auto& icon : icons)
        for (int level = 0; level < 3; ++level)
            DrawSquare(QString("icon_%1.png").arg(icon.ids[level]), iconSizes[level], icon.draw);
    DrawBadge("icon_432.png", 24, 11);
    DrawBadge("icon_433.png", 48, 22);

    // Pictures by scale level 0, 1, 2.
    const int emblem[3] = {48, 75, 100};
    const int logoW[3] = {148, 222, 296};
    const int logoH[3] = {32, 48, 64};
    const int clock[3] = {16, 24, 32};
    const int arrow[3] = {9, 13, 16};
    for (int level = 0; level < 3; ++level) {
        DrawSquare(QString("picture_%1.png").arg(400 + level), emblem[level], Emblem);
        DrawLogo(QString("picture_%1.png").arg(403 + level), logoW[level], logoH[level]);
        DrawSquare(QString("picture_%1.png").arg(406 + level), clock[level], Clock);
        DrawSquare(QString("picture_%1.png").arg(409 + level), arrow[level],
                   [](QPainter& p, double s) { Arrow(p, s, kGreen, true); });
        DrawSquare(QString("picture_%1.png").arg(412 + level), arrow[level],
                   [](QPainter& p, double s) { Arrow(p, s, kMagenta, false); });
    }

    if (argc == 3) {
        const QString folder = QString::fromLocal8Bit(argv[2]);
        QDir().mkpath(folder);
        DrawHomePicture(folder, "anim.png", 1.0);
        DrawHomePicture(folder, "anim15.png", 1.5);
        DrawHomePicture(folder, "anim2x.png", 2.0);
    }
    return End();
}
