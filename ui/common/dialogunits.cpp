/*
 * Reduces a font to two whole-number base units and scales template coordinates by them.
 * DialogFont installs the font substitution before it builds the font.
 */
#include "ui/common/dialogunits.h"

#include <QFontMetrics>

#include <cmath>

namespace {

void InstallFontSubstitutions()
{
    static const bool installed = [] {
        QFont::insertSubstitution(QStringLiteral("MS UI Gothic"), QStringLiteral("IPAPGothic"));
        return true;
    }();
    (void)installed;
}

// a * b / c rounded half away from zero, as Windows' MulDiv.
int MulDiv(int a, int b, int c)
{
    // Going through double avoids integer overflow in the product; 7 units at base 6 give 42 / 4 =
    // 10.5, so 11.
    return int(std::lround(double(a) * b / c));
}

} // namespace

QFont DialogFont(const QString& family, int pointSize)
{
    InstallFontSubstitutions();
    QFont font(family, pointSize, QFont::Normal);
    return font;
}

CDialogUnits::CDialogUnits(const QFont& font)
{
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Rounds the average to the nearest pixel: 340 pixels for the 52 letters give 13, then 14 / 2
    // = 7.
    m_nBaseX = (letters / 26 + 1) / 2;
    m_nBaseY = metrics.height();
}

int CDialogUnits::ToPixelsX(int units) const
{
    return MulDiv(units, m_nBaseX, 4);
}

int CDialogUnits::ToPixelsY(int units) const
{
    return MulDiv(units, m_nBaseY, 8);
}

QRect CDialogUnits::ToPixels(int x, int y, int cx, int cy) const
{
    return QRect(ToPixelsX(x), ToPixelsY(y), ToPixelsX(cx), ToPixelsY(cy));
}
