#pragma once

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
