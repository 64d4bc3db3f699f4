#pragma once

// The scale rule shared by every skinned window: the scale is the screen's pixels per logical
// inch divided by 96, and the horizontal scale alone picks one of three picture and icon sizes.
#include <cmath>

// 0 at about 100 % and 125 %, 2 at about 200 %, 1 at every other setting.
inline int ScaleLevel(double scaleX) {
    if (std::fabs(scaleX - 2.0) < 0.1)
        return 2;
    if (std::fabs(scaleX - 1.0) < 0.1 || std::fabs(scaleX - 1.25) < 0.1)
        return 0;
    return 1;
}

// A constant times a scale, in pixels: truncated toward zero.
inline int Scaled(double value) {
    return static_cast<int>(value);
}
