#include "platform/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool CanAskOnTerminal()
{
    return ::isatty(STDIN_FILENO) && ::isatty(STDERR_FILENO);
}

bool ReadTerminalLine(QString& line, int interruptFd)
{
    // Read byte by byte, without stdio's buffer, so that waiting can watch the interrupt
    // descriptor and nothing typed after the line is taken from the next question.
    QByteArray bytes;
    for (;;) {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {interruptFd, POLLIN, 0}};
        if (::poll(fds, interruptFd >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (interruptFd >= 0 && fds[1].revents)
            return false;
        char c;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (bytes.isEmpty())
                return false;
            break;
        }
        if (c == '\n')
            break;
        bytes.append(c);
    }
    while (bytes.endsWith('\r'))
        bytes.chop(1);
    line = QString::fromUtf8(bytes);
    return true;
}

bool StandardErrorIsTerminal()
{
    return ::isatty(STDERR_FILENO);
}

int StandardErrorColumns()
{
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

} // namespace platform
