/*
 * Compares and lowers text one code unit at a time, with the single-character AsciiToLower as the
 * one folding rule under the other functions.
 */
#include "platform/asciicase.h"

namespace platform {

QChar AsciiToLower(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') ? QChar(char16_t(u + (u'a' - u'A'))) : c;
}

QString AsciiToLower(const QString& text)
{
    QString result = text;
    for (QChar& c : result)
        c = AsciiToLower(c);
    return result;
}

int AsciiCompareNoCase(const QString& a, const QString& b)
{
    const qsizetype n = qMin(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t ca = AsciiToLower(a[i]).unicode();
        const char16_t cb = AsciiToLower(b[i]).unicode();
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    // With a common prefix the shorter text sorts first: "ab" against "ABC" gives -1.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool AsciiEqualNoCase(const QString& a, const QString& b)
{
    // Different lengths are settled without reading a character.
    return a.size() == b.size() && AsciiCompareNoCase(a, b) == 0;
}

} // namespace platform
