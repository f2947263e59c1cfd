/*
 * Wraps _exit, which skips the cleanup that exit would run.
 */
#include "platform/process.h"

#include <unistd.h>

namespace platform {

void ExitNow(int status)
{
    ::_exit(status);
}

} // namespace platform
