#pragma once

#include <QString>

// The program's case rule: only the ASCII letters A-Z and a-z are folded; every other
// character compares by its code. Qt's own case-insensitive comparison folds every
// script, so it must not be used where this rule applies.
namespace platform {

QChar AsciiToLower(QChar c);
QString AsciiToLower(const QString& text);
bool AsciiEqualNoCase(const QString& a, const QString& b);
// <0, 0, >0 like strcmp, after folding ASCII letters.
int AsciiCompareNoCase(const QString& a, const QString& b);

} // namespace platform
