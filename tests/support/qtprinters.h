#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <ostream>

// Lets GoogleTest show Qt texts as text in its failure messages, and lets a test stream
// them into an assertion's message.
inline std::ostream& operator<<(std::ostream& os, const QString& text)
{
    return os << text.toStdString();
}

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '{';
    for (qsizetype i = 0; i < list.size(); ++i) {
        *os << (i ? ", " : "");
        PrintTo(list[i], os);
    }
    *os << '}';
}

// Geometry as "x,y wxh".
inline std::ostream& operator<<(std::ostream& os, const QPoint& point)
{
    return os << point.x() << ',' << point.y();
}

inline std::ostream& operator<<(std::ostream& os, const QSize& size)
{
    return os << size.width() << 'x' << size.height();
}

inline std::ostream& operator<<(std::ostream& os, const QRect& rect)
{
    return os << rect.topLeft() << ' ' << rect.size();
}

inline void PrintTo(const QPoint& point, std::ostream* os)
{
    *os << point;
}

inline void PrintTo(const QSize& size, std::ostream* os)
{
    *os << size;
}

inline void PrintTo(const QRect& rect, std::ostream* os)
{
    *os << rect;
}
