#include "platform/terminal.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace platform {

bool CanAskOnTerminal()
{
    return ::isatty(STDIN_FILENO) && ::isatty(STDERR_FILENO);
}

bool ReadTerminalLine(QString& line)
{
    char* buffer = nullptr;
    size_t capacity = 0;
    const ssize_t n = ::getline(&buffer, &capacity, stdin);
    if (n >= 0) {
        QByteArray bytes(buffer, n);
        while (bytes.endsWith('\n') || bytes.endsWith('\r'))
            bytes.chop(1);
        line = QString::fromUtf8(bytes);
    }
    std::free(buffer);
    return n >= 0;
}

} // namespace platform
