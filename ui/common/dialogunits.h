#pragma once

#include <QFont>
#include <QRect>
#include <QString>

// The font a template names, with the program's own substitutions: "MS UI Gothic" is
// drawn with IPAPGothic. The substitution is made inside the program only.
QFont DialogFont(const QString& family, int pointSize);

// Dialog units of a font, converted as Windows converts them: base X is the average
// width of the 52 letters A-Z a-z, base Y the font's height; a horizontal unit is a
// quarter of base X, a vertical unit an eighth of base Y.
class CDialogUnits
{
public:
    explicit CDialogUnits(const QFont& font);

    int BaseX() const { return m_nBaseX; }
    int BaseY() const { return m_nBaseY; }
    int ToPixelsX(int units) const;
    int ToPixelsY(int units) const;
    // Each of x, y, width and height converted on its own, as the dialog manager does.
    QRect ToPixels(int x, int y, int cx, int cy) const;

private:
    int m_nBaseX;
    int m_nBaseY;
};
