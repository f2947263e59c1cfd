/*
 * Translates between the text the program works with and what a settings file stores, on two
 * independent levels. The escape functions work on strings: one flag, set by the four public
 * wrappers, decides whether "=" and "[" are covered as well, and the separator search skips the
 * same pairs. The byte functions convert whole runs of text from and to the file's encoding.
 * Nothing here keeps state, so the calls can come in any order, but encoding and decoding of one
 * string must use the same variant.
 */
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
        // Only entry names get the backslash: "a=b" stays as it is in basic text and becomes
        // "a\=b" as a name.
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
    // A sequence takes two characters, so anything shorter, a single backslash included, comes
    // back unchanged.
    if (text.size() < 2)
        return text.toString();
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A backslash in the last place has no partner and is copied like any other character.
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
            // A default QChar is U+0000, which no sequence decodes to, so it can stand for "not a
            // known sequence".
            if (decoded != QChar()) {
                result += decoded;
                // Steps over the second character too. Otherwise the second backslash of "\\n"
                // would start a sequence of its own and give LF instead of a backslash and "n".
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
        // The hidden character is passed over unseen: "a\=b=c" gives 4, and in "\\=" the pair of
        // backslashes leaves the "=" at 2 as the separator.
        if (line[i] == u'\\')
            ++i;
    }
    return -1;
}

namespace {

// Length of the well-formed UTF-8 sequence of two to four bytes at `s`, or 0: no overlong
// forms, no surrogates, nothing above U+10FFFF.
int Utf8SequenceLength(const unsigned char* s, qsizetype available)
{
    // Read without a check, so the caller must have at least one byte left.
    const unsigned char lead = s[0];
    int length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // Only the second byte needs a narrower range: below 0xA0 after 0xE0 the value would fit
        // in two bytes, and above 0x9F after 0xED it would be a surrogate.
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // The length is compared first, so no byte past the end is read here or in the loop.
    if (available < length || s[1] < low || s[1] > high)
        return 0;
    for (int i = 2; i < length; ++i) {
        if (s[i] < 0x80 || s[i] > 0xBF)
            return 0;
    }
    return length;
}

} // namespace

QString DecodeSettingBytes(const char* bytes, qsizetype size)
{
    // Never more UTF-16 units than bytes: a sequence of n bytes gives at most n / 2 units.
    QString text(size, Qt::Uninitialized);
    char16_t* const begin = reinterpret_cast<char16_t*>(text.data());
    char16_t* out = begin;
    const auto* s = reinterpret_cast<const unsigned char*>(bytes);
    const auto* const end = s + size;
    while (s < end) {
        if (*s < 0x80) {
            *out++ = *s++;
            continue;
        }
        const int length = Utf8SequenceLength(s, end - s);
        // Only one byte is consumed, and the next is examined afresh: E3 81 41 gives U+00E3,
        // U+0081 and "A".
        if (length == 0) {
            *out++ = *s++;
            continue;
        }
        // The shift leaves the lead byte's payload: 0x1F, 0x0F or 0x07 for two, three or four
        // bytes. E6 9B B8 starts with 6 and grows to 0x19B, then 0x66F8.
        char32_t code = s[0] & (0x7F >> length);
        for (int i = 1; i < length; ++i)
            code = (code << 6) | (s[i] & 0x3F);
        s += length;
        if (QChar::requiresSurrogates(code)) {
            *out++ = QChar::highSurrogate(code);
            *out++ = QChar::lowSurrogate(code);
        } else {
            *out++ = char16_t(code);
        }
    }
    text.truncate(out - begin);
    return text;
}

bool AppendSettingBytes(QByteArray& out, QStringView text)
{
    // Both tests come before the append, because toUtf8 reports no error for a lone surrogate but
    // writes a substitute.
    if (text.contains(QChar(SETTING_END_OF_FILE)) || !text.isValidUtf16())
        return false;
    out += text.toUtf8();
    return true;
}
