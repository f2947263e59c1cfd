/*
 * Sends real signals to the test process, and to a child, while a termination watch is alive. The
 * watch's callback records each request under a lock, and the test waits for it before checking
 * the order, the count and the thread. The descriptor turns readable with the first request, and
 * once the watch is destroyed the signals must have their default handling again.
 */
#include "platform/signals.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The requests a watch reported, and on which thread.
struct CRequests
{
    // Guards the fields below while the watch is alive, since the callback writes them on another
    // thread.
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<std::pair<int, int>> seen; // signal, count
    bool onCallersThread = false;

    // Waits until at least n requests are in, or gives false after 10 seconds. The condition is
    // tested before sleeping, so requests that arrived earlier are not missed.
    bool WaitFor(size_t n)
    {
        std::unique_lock<std::mutex> guard(lock);
        return arrived.wait_for(guard, std::chrono::seconds(10), [&] { return seen.size() >= n; });
    }
};

// Looks without waiting and without reading, so the descriptor's state is left as it was.
bool Readable(int fd)
{
    pollfd pfd{fd, POLLIN, 0};
    return ::poll(&pfd, 1, 0) == 1;
}

} // namespace

TEST(TerminationWatch, RequestsReachItsThreadInOrderAndTheSignalsGetTheirHandlingBack)
{
    CRequests requests;
    const std::thread::id caller = std::this_thread::get_id();
    {
        platform::CTerminationWatch watch([&](int signal, int count) {
            const std::lock_guard<std::mutex> guard(requests.lock);
            requests.seen.emplace_back(signal, count);
            // Once true it stays true, so a single call on the test's own thread is enough to
            // fail.
            requests.onCallersThread = requests.onCallersThread || std::this_thread::get_id() == caller;
            requests.arrived.notify_all();
        });
        ASSERT_GE(watch.RequestedFd(), 0);
        EXPECT_FALSE(Readable(watch.RequestedFd()));

        ASSERT_EQ(::raise(SIGTERM), 0);
        // The request must have been handled before the descriptor is checked.
        ASSERT_TRUE(requests.WaitFor(1));
        EXPECT_TRUE(Readable(watch.RequestedFd()));
        ASSERT_EQ(::kill(::getpid(), SIGHUP), 0);
        ASSERT_EQ(::raise(SIGINT), 0);
        ASSERT_TRUE(requests.WaitFor(3));
    }
    // The count runs on across different signals, so SIGHUP arrives as 2 and not as a first of its
    // own.
    EXPECT_EQ(requests.seen, (std::vector<std::pair<int, int>>{{SIGTERM, 1}, {SIGHUP, 2}, {SIGINT, 3}}));
    EXPECT_FALSE(requests.onCallersThread);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction now;
        // With a null new action the call only reads the current one.
        ASSERT_EQ(::sigaction(signal, nullptr, &now), 0);
        EXPECT_EQ(now.sa_handler, SIG_DFL) << signal;
    }
}

// A program started from here (a text editor opened on the help file) must still end at
// logout: it may not inherit the watch's way of taking the signals.
TEST(TerminationWatch, AProgramStartedMeanwhileStillEndsOnTheSignals)
{
    const platform::CTerminationWatch watch([](int, int) {});
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        QProcess child;
        child.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        ASSERT_TRUE(child.waitForStarted(10000));
        ASSERT_EQ(::kill(pid_t(child.processId()), signal), 0);
        EXPECT_TRUE(child.waitForFinished(10000)) << signal;
        // QProcess reports an end by signal as CrashExit; a sleep that ran to its end would be a
        // normal exit.
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << signal;
        // Ends a child that outlived the signal, so that no process is left behind for the next
        // round.
        child.kill();
        child.waitForFinished();
    }
}
