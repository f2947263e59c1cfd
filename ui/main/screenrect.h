#pragma once

#include "settings/settingdata.h"

#include <QRect>
#include <QWidget>

#include <algorithm>

// Stored rectangles (left, top, right, bottom) and Qt's (position and size). A stored
// rectangle comes from a file the user may edit: each value is kept within what a window
// can take, so that no arithmetic on it overflows.
inline QRect ToQRect(const CScreenRect& rect)
{
    const auto fit = [](int64_t value) { return int(std::clamp<int64_t>(value, -QWIDGETSIZE_MAX, QWIDGETSIZE_MAX)); };
    return QRect(fit(rect.left), fit(rect.top), fit(int64_t(rect.right) - rect.left),
                 fit(int64_t(rect.bottom) - rect.top));
}

inline CScreenRect ToScreenRect(const QRect& rect)
{
    return CScreenRect{rect.x(), rect.y(), rect.x() + rect.width(), rect.y() + rect.height()};
}
