#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

// The escapes of the settings file format. A backslash starts a two-character sequence:
// "\\" for a backslash, "\r" for CR, "\n" for LF; entry names also use "\=" and "\[" so
// that they can hold the separator and cannot be taken for a header.

QString EscapeBasic(QStringView text);
QString EscapeEntryName(QStringView text);

// Decode left to right. A backslash that starts no known sequence stays as written, and
// decoding goes on with the character after it.
QString UnescapeBasic(QStringView text);
QString UnescapeEntryName(QStringView text);

// Index of the first "=" not hidden by a backslash (a backslash hides whatever follows
// it), or -1.
qsizetype FindEntrySeparator(QStringView line);

// The byte 0x1A ends a settings file for the reader, as if the file ended there.
constexpr char SETTING_END_OF_FILE = '\x1a';

// Text of the file's bytes: each valid UTF-8 sequence gives its character, every other
// byte the character of the same value (U+0080 to U+00FF), so that a file written with
// one byte per character reads as it always did.
QString DecodeSettingBytes(const char* bytes, qsizetype size);
// Appends the text as UTF-8. False, with `out` as it was, when the text holds U+001A
// (its byte would end the file for the next reader) or a lone surrogate (no UTF-8 form).
bool AppendSettingBytes(QByteArray& out, QStringView text);
