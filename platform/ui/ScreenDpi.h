#pragma once

// The screen's DPI as the scale rule sees it (LOGPIXELSX / LOGPIXELSY) and the dialog base units
// derived from it. Qt's own high-DPI scaling is off in the program, so one layout pixel is one
// device pixel and the program scales itself; tests pin the DPI to reach every scale level.
#include <QSize>

// The DPI of the primary screen, or the override. 96 when there is no screen.
int GetScreenDpiX();
int GetScreenDpiY();
// Tests: pin the DPI (0, 0 returns to the screen's).
void SetDpiOverride(int dpiX, int dpiY);

// Dialog base units at the given DPI: 6 x 13 pixels at 96 DPI, scaled (rounded) with the DPI.
QSize DialogBaseUnits(int dpiX, int dpiY);

// a * b / c rounded half away from zero; -1 when c is 0.
int MulDiv(int a, int b, int c);

// Call before the QApplication exists: switches Qt's high-DPI scaling off.
void DisableToolkitHighDpiScaling();
