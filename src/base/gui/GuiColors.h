#pragma once
// The core's plain colours as the window's QColor, and back.

#include "base/RgbColor.h"

#include <QColor>

inline QColor ToQColor(const RgbColor &color) { return QColor(color.red, color.green, color.blue); }

inline RgbColor ToRgbColor(const QColor &color)
{
    const QColor rgb = color.toRgb();
    return RgbColor{rgb.red(), rgb.green(), rgb.blue()};
}
