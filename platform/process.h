#pragma once

namespace platform {

// Ends the process at once with `status`: no destructors, no exit handlers, no flush of
// buffered output. For a process that cannot wait for one of its threads.
[[noreturn]] void ExitNow(int status);

} // namespace platform
