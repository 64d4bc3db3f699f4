/*
 * Gives the DPI from an atomic override when one is positive, otherwise from the primary screen,
 * rounded to an integer.
 */
#include "platform/ui/ScreenDpi.h"

#include <QGuiApplication>
#include <QScreen>

#include <atomic>
#include <cmath>
#include <cstdlib>

namespace {
std::atomic<int> g_dpiX{0};
std::atomic<int> g_dpiY{0};

int ScreenDpi(bool horizontal) {
    // Without a GUI application there is no screen to ask.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return 96;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 96;
    return static_cast<int>(
        std::lround(horizontal ? screen->logicalDotsPerInchX() : screen->logicalDotsPerInchY()));
}
} // namespace

int GetScreenDpiX() {
    const int o = g_dpiX.load();
    // An override of 0 or below falls through to the screen.
    return o > 0 ? o : ScreenDpi(true);
}

int GetScreenDpiY() {
    const int o = g_dpiY.load();
    return o > 0 ? o : ScreenDpi(false);
}

void SetDpiOverride(int dpiX, int dpiY) {
    g_dpiX.store(dpiX);
    g_dpiY.store(dpiY);
}

int MulDiv(int a, int b, int c) {
    if (c == 0)
        return -1;
    const long long p = static_cast<long long>(a) * b;
    const long long half = std::llabs(static_cast<long long>(c)) / 2;
    const bool negative = (p < 0) != (c < 0);
    // The magnitude is rounded and then the sign is applied. For example, MulDiv(13, 120, 96)
    // gives (1560 + 48) / 96 = 16.
    const long long q = (std::llabs(p) + half) / std::llabs(static_cast<long long>(c));
    return static_cast<int>(negative ? -q : q);
}

QSize DialogBaseUnits(int dpiX, int dpiY) {
    return QSize(MulDiv(6, dpiX, 96), MulDiv(13, dpiY, 96));
}

void DisableToolkitHighDpiScaling() {
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
}
