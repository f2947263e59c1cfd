#include "settings/settingtext.h"

namespace {

// One pass does what the replacements in turn would: backslashes first, so that the
// backslashes the other sequences add are never doubled.
QString Escape(QStringView text, bool entryName)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\\':
            result += u"\\\\";
            break;
        case u'\r':
            result += u"\\r";
            break;
        case u'\n':
            result += u"\\n";
            break;
        case u'=':
        case u'[':
            if (entryName)
                result += u'\\';
            result += c;
            break;
        default:
            result += c;
        }
    }
    return result;
}

QString Unescape(QStringView text, bool entryName)
{
    if (text.size() < 2)
        return text.toString();
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\\' && i + 1 < text.size()) {
            const char16_t next = text[i + 1].unicode();
            QChar decoded;
            if (next == u'\\')
                decoded = u'\\';
            else if (next == u'r')
                decoded = u'\r';
            else if (next == u'n')
                decoded = u'\n';
            else if (entryName && (next == u'=' || next == u'['))
                decoded = QChar(next);
            if (decoded != QChar()) {
                result += decoded;
                ++i;
                continue;
            }
        }
        result += c;
    }
    return result;
}

} // namespace

QString EscapeBasic(QStringView text)
{
    return Escape(text, false);
}

QString EscapeEntryName(QStringView text)
{
    return Escape(text, true);
}

QString UnescapeBasic(QStringView text)
{
    return Unescape(text, false);
}

QString UnescapeEntryName(QStringView text)
{
    return Unescape(text, true);
}

qsizetype FindEntrySeparator(QStringView line)
{
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == u'=')
            return i;
        if (line[i] == u'\\')
            ++i;
    }
    return -1;
}
