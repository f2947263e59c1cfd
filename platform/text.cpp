/*
 * Converts between QString and UTF-8 bytes; the reverse direction takes fixed-size fields, which
 * need no NUL when full.
 */
#include "platform/text.h"

#include <cstring>

namespace platform {

QByteArray ToNarrow(const QString& text)
{
    return text.toUtf8();
}

QString FromNarrow(const char* bytes, qsizetype maxBytes)
{
    const void* nul = std::memchr(bytes, 0, size_t(maxBytes));
    const qsizetype length = nul ? static_cast<const char*>(nul) - bytes : maxBytes;
    return QString::fromUtf8(bytes, length);
}

} // namespace platform
