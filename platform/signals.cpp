#include "platform/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <thread>

namespace platform {

struct CTerminationWatch::CState
{
    struct sigaction previous[3];
    bool taken[3] = {};     // false for a signal left ignored as the process was started
    int pipe[2] = {-1, -1}; // the handler writes each signal's number, the thread reads it
    int stopFd = -1;        // written by the destructor to end the thread
    int requestedFd = -1;   // written at the first request
    std::thread thread;
};

namespace {

constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};

// The write end of the watch's pipe, for the handler; -1 while no watch exists.
std::atomic<int> g_notifyFd{-1};
// The exit status once the process's outcome is decided (Settle), else -1.
std::atomic<int> g_settledStatus{-1};

void CloseIfOpen(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

void Signal(int fd)
{
    const uint64_t one = 1;
    while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void NoteSignal(int signal)
{
    if (const int status = g_settledStatus.load(); status >= 0)
        ::_exit(status);
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe drops the note: hundreds of requests are already waiting.
    [[maybe_unused]] const ssize_t written = ::write(g_notifyFd.load(), &number, 1);
    errno = saved;
}

} // namespace

CTerminationWatch::CTerminationWatch(std::function<void(int signal, int count)> onSignal)
    : m_pState(std::make_unique<CState>())
{
    CState& state = *m_pState;
    state.stopFd = ::eventfd(0, EFD_CLOEXEC);
    state.requestedFd = ::eventfd(0, EFD_CLOEXEC);
    if (::pipe2(state.pipe, O_CLOEXEC | O_NONBLOCK) != 0 || state.stopFd < 0 || state.requestedFd < 0) {
        CloseIfOpen(state.pipe[0]);
        CloseIfOpen(state.pipe[1]);
        CloseIfOpen(state.stopFd);
        CloseIfOpen(state.requestedFd);
        return;
    }
    g_notifyFd = state.pipe[1];
    struct sigaction action = {};
    action.sa_handler = NoteSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls go on, as they would without a handler.
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i) {
        ::sigaction(kSignals[i], nullptr, &state.previous[i]);
        state.taken[i] = state.previous[i].sa_handler != SIG_IGN;
        if (state.taken[i])
            ::sigaction(kSignals[i], &action, nullptr);
    }
    state.thread = std::thread([&state, onSignal = std::move(onSignal)] {
        int count = 0;
        for (;;) {
            pollfd fds[2] = {{state.pipe[0], POLLIN, 0}, {state.stopFd, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[1].revents)
                return;
            unsigned char number = 0;
            if (::read(state.pipe[0], &number, 1) != 1)
                continue;
            if (const int status = g_settledStatus.load(); status >= 0)
                ::_exit(status);
            if (++count == 1)
                Signal(state.requestedFd);
            onSignal(int(number), count);
        }
    });
}

CTerminationWatch::~CTerminationWatch()
{
    CState& state = *m_pState;
    if (!state.thread.joinable())
        return;
    // A request that comes from now on is handled as it was before the watch, since the
    // caller is done with the job it would have stopped; once settled, the handler stays
    // to end the process with the settled status.
    for (int i = 0; i < 3; ++i) {
        if (state.taken[i] && g_settledStatus.load() < 0)
            ::sigaction(kSignals[i], &state.previous[i], nullptr);
    }
    Signal(state.stopFd);
    state.thread.join();
    g_notifyFd = -1;
    CloseIfOpen(state.pipe[0]);
    CloseIfOpen(state.pipe[1]);
    CloseIfOpen(state.stopFd);
    CloseIfOpen(state.requestedFd);
}

void CTerminationWatch::Settle(int status)
{
    if (m_pState->thread.joinable())
        g_settledStatus = status;
}

int CTerminationWatch::RequestedFd() const
{
    return m_pState->thread.joinable() ? m_pState->requestedFd : -1;
}

} // namespace platform
