/*
 * Expands the placeholders in one pass over the format, consuming the arguments from left to
 * right; inserted text is not scanned again, so a "%s" inside a file name stays as it is.
 */
#include "resources/textformat.h"

QString FormatText(const QString& format, std::initializer_list<CFormatArg> args)
{
    QString result;
    result.reserve(format.size() + 64);
    auto next = args.begin();
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c != u'%' || i + 1 >= format.size()) {
            result += c;
            continue;
        }
        const QChar kind = format[i + 1];
        if (kind == u'%') {
            result += u'%';
            ++i;
        } else if ((kind == u's' || kind == u'd' || kind == u'x') && next != args.end()) {
            // The cast makes a negative number print as its 32-bit pattern: -1 gives ffffffff.
            if (kind == u'x')
                result += QString::number(quint32(next->Number()), 16);
            else if (kind == u'd')
                result += QString::number(next->Number());
            else
                result += next->Text();
            ++next;
            ++i;
        } else {
            result += c;
        }
    }
    return result;
}
