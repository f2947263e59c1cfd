#pragma once

#include <functional>
#include <memory>

namespace platform {

// Takes the termination requests SIGINT, SIGTERM and SIGHUP away from their default (the
// process ends at once, leaving whatever it was writing) and hands them to a thread of
// its own, where anything may be done about them. The handler only notes the signal in a
// pipe. Handled signals go back to their default in a program this one starts, so a text
// editor opened from here still ends at logout. A signal the process was started to ignore
// (nohup, a script's background job) stays ignored. Only one may exist at a time.
class CTerminationWatch
{
public:
    // `onSignal` runs on the watch's thread for each request, with the signal and how many
    // requests have come so far (1 for the first).
    explicit CTerminationWatch(std::function<void(int signal, int count)> onSignal);
    // Stops the thread and gives the signals their previous handling again.
    ~CTerminationWatch();
    CTerminationWatch(const CTerminationWatch&) = delete;
    CTerminationWatch& operator=(const CTerminationWatch&) = delete;

    // The process's outcome is decided and `status` is its exit status: from now on, also
    // after the watch is gone, a request ends the process at once with that status, as
    // does one already noted and not yet handed on. For a program whose work is done, so
    // that a request in its last moments cannot turn a success into a failure.
    void Settle(int status);

    // A descriptor that becomes readable with the first request and stays so, for a wait
    // that must end with it (a question on the terminal); -1 when the watch could not be
    // set up (the signals then keep their default).
    int RequestedFd() const;

private:
    struct CState;
    std::unique_ptr<CState> m_pState;
};

} // namespace platform
