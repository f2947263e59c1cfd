#include "platform/signals.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <thread>

namespace platform {

struct CTerminationWatch::CState
{
    sigset_t signals;
    sigset_t previousMask;
    int signalFd = -1;
    int stopFd = -1;      // written by the destructor to end the thread
    int requestedFd = -1; // written at the first request
    std::thread thread;
};

namespace {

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

} // namespace

CTerminationWatch::CTerminationWatch(std::function<void(int signal, int count)> onSignal)
    : m_pState(std::make_unique<CState>())
{
    CState& state = *m_pState;
    sigemptyset(&state.signals);
    sigaddset(&state.signals, SIGINT);
    sigaddset(&state.signals, SIGTERM);
    sigaddset(&state.signals, SIGHUP);
    if (::pthread_sigmask(SIG_BLOCK, &state.signals, &state.previousMask) != 0)
        return;
    state.signalFd = ::signalfd(-1, &state.signals, SFD_CLOEXEC);
    state.stopFd = ::eventfd(0, EFD_CLOEXEC);
    state.requestedFd = ::eventfd(0, EFD_CLOEXEC);
    if (state.signalFd < 0 || state.stopFd < 0 || state.requestedFd < 0) {
        CloseIfOpen(state.signalFd);
        CloseIfOpen(state.stopFd);
        CloseIfOpen(state.requestedFd);
        ::pthread_sigmask(SIG_SETMASK, &state.previousMask, nullptr);
        return;
    }
    state.thread = std::thread([&state, onSignal = std::move(onSignal)] {
        int count = 0;
        for (;;) {
            pollfd fds[2] = {{state.signalFd, POLLIN, 0}, {state.stopFd, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[1].revents)
                return;
            signalfd_siginfo info;
            if (::read(state.signalFd, &info, sizeof info) != sizeof info)
                continue;
            if (++count == 1)
                Signal(state.requestedFd);
            onSignal(int(info.ssi_signo), count);
        }
    });
}

CTerminationWatch::~CTerminationWatch()
{
    CState& state = *m_pState;
    if (state.thread.joinable()) {
        Signal(state.stopFd);
        state.thread.join();
    }
    if (state.signalFd < 0)
        return;
    CloseIfOpen(state.signalFd);
    CloseIfOpen(state.stopFd);
    CloseIfOpen(state.requestedFd);
    // A request that came after the thread stopped is dropped with the mask, as the
    // caller is done with the job it would have stopped.
    const timespec none{0, 0};
    while (::sigtimedwait(&state.signals, nullptr, &none) > 0) {
    }
    ::pthread_sigmask(SIG_SETMASK, &state.previousMask, nullptr);
}

int CTerminationWatch::RequestedFd() const
{
    return m_pState->thread.joinable() ? m_pState->requestedFd : -1;
}

} // namespace platform
