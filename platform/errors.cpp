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
    // glibc answers a code it does not know with "Unknown error N" in the user's language,
    // which is no text of the system's. Every code it knows has a name.
    if (!::strerrorname_np(code))
        return QString();
    char buffer[256] = {};
    return QString::fromLocal8Bit(PickText(strerror_r(code, buffer, sizeof buffer), buffer));
}

} // namespace platform
