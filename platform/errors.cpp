#include "platform/errors.h"

#include <cstring>

namespace platform {

namespace {
// GNU and XSI strerror_r differ in their result; these two overloads accept either.
[[maybe_unused]] const char* PickText(int result, const char* buffer) { return result == 0 ? buffer : ""; }
[[maybe_unused]] const char* PickText(const char* result, const char*) { return result ? result : ""; }
} // namespace

QString ErrnoText(int code)
{
    char buffer[256] = {};
    const QString text = QString::fromLocal8Bit(PickText(strerror_r(code, buffer, sizeof buffer), buffer));
    // glibc answers unknown codes with "Unknown error N": that is no text of the system's.
    return text.startsWith(QLatin1String("Unknown error")) ? QString() : text;
}

} // namespace platform
