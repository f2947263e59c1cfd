#pragma once

#include <QByteArray>
#include <QString>

// The narrow encoding of the archiver interface and of file names is UTF-8.
namespace platform {

QByteArray ToNarrow(const QString& text);
// Reads at most maxBytes bytes, stopping at the first NUL; bytes that are not valid
// UTF-8 become U+FFFD.
QString FromNarrow(const char* bytes, qsizetype maxBytes);

} // namespace platform
