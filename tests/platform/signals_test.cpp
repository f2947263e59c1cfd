#include "platform/signals.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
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

sighandler_t HandlerOf(int signal)
{
    struct sigaction now;
    EXPECT_EQ(::sigaction(signal, nullptr, &now), 0);
    return now.sa_handler;
}

constexpr int kRequests[3] = {SIGINT, SIGTERM, SIGHUP};

// The requests start with their default handling, whatever the suite was started with
// (nohup ignores SIGHUP, a script's background job SIGINT), and get it back afterwards.
class TerminationWatch : public ::testing::Test
{
protected:
    TerminationWatch()
    {
        for (int i = 0; i < 3; ++i) {
            ::sigaction(kRequests[i], nullptr, &m_saved[i]);
            ::signal(kRequests[i], SIG_DFL);
        }
    }
    ~TerminationWatch() override
    {
        for (int i = 0; i < 3; ++i)
            ::sigaction(kRequests[i], &m_saved[i], nullptr);
    }

private:
    struct sigaction m_saved[3];
};

// Runs `body` in a forked child and returns how it ended: its exit status, or 1000 plus
// the signal that ended it.
int InChild(const std::function<void()>& body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        body();
        ::_exit(99);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

} // namespace

TEST_F(TerminationWatch, RequestsReachItsThreadInOrderAndTheSignalsGetTheirHandlingBack)
{
    CRequests requests;
    const std::thread::id caller = std::this_thread::get_id();
    {
        platform::CTerminationWatch watch([&](int signal, int count) {
            const std::lock_guard<std::mutex> guard(requests.lock);
            requests.seen.emplace_back(signal, count);
            requests.onCallersThread = requests.onCallersThread || std::this_thread::get_id() == caller;
            requests.arrived.notify_all();
        });
        ASSERT_GE(watch.RequestedFd(), 0);
        EXPECT_FALSE(Readable(watch.RequestedFd()));

        ASSERT_EQ(::raise(SIGTERM), 0);
        ASSERT_TRUE(requests.WaitFor(1));
        EXPECT_TRUE(Readable(watch.RequestedFd()));
        ASSERT_EQ(::kill(::getpid(), SIGHUP), 0);
        ASSERT_EQ(::raise(SIGINT), 0);
        ASSERT_TRUE(requests.WaitFor(3));
    }
    EXPECT_EQ(requests.seen, (std::vector<std::pair<int, int>>{{SIGTERM, 1}, {SIGHUP, 2}, {SIGINT, 3}}));
    EXPECT_FALSE(requests.onCallersThread);
    for (const int signal : kRequests)
        EXPECT_EQ(HandlerOf(signal), SIG_DFL) << signal;
}

TEST_F(TerminationWatch, ASignalTheProcessWasStartedToIgnoreStaysIgnored)
{
    ::signal(SIGHUP, SIG_IGN);
    CRequests requests;
    {
        platform::CTerminationWatch watch([&](int signal, int count) {
            const std::lock_guard<std::mutex> guard(requests.lock);
            requests.seen.emplace_back(signal, count);
            requests.arrived.notify_all();
        });
        EXPECT_EQ(HandlerOf(SIGHUP), SIG_IGN);
        // Raised in this order, a noted SIGHUP would come first.
        ASSERT_EQ(::raise(SIGHUP), 0);
        ASSERT_EQ(::raise(SIGTERM), 0);
        ASSERT_TRUE(requests.WaitFor(1));
    }
    EXPECT_EQ(requests.seen, (std::vector<std::pair<int, int>>{{SIGTERM, 1}}));
    EXPECT_EQ(HandlerOf(SIGHUP), SIG_IGN);
    EXPECT_EQ(HandlerOf(SIGTERM), SIG_DFL);
}

// Once settled, a request ends the process with the settled status, not with the signal,
// also after the watch is gone; the handler given is not called.
TEST_F(TerminationWatch, ASettledProcessEndsWithItsOwnStatusOnARequest)
{
    for (const int signal : kRequests) {
        SCOPED_TRACE(signal);
        EXPECT_EQ(InChild([signal] {
                      platform::CTerminationWatch watch([](int, int) { ::_exit(98); });
                      watch.Settle(0);
                      ::raise(signal);
                      ::pause();
                  }),
                  0);
        EXPECT_EQ(InChild([signal] {
                      {
                          platform::CTerminationWatch watch([](int, int) { ::_exit(98); });
                          watch.Settle(7);
                      }
                      ::raise(signal);
                  }),
                  7);
    }
    // Unsettled, the watch's end gives the signal its default back.
    EXPECT_EQ(InChild([] {
                  { const platform::CTerminationWatch watch([](int, int) {}); }
                  ::raise(SIGTERM);
              }),
              1000 + SIGTERM);
}

// A program started from here (a text editor opened on the help file) must still end at
// logout: it may not inherit the watch's way of taking the signals.
TEST_F(TerminationWatch, AProgramStartedMeanwhileStillEndsOnTheSignals)
{
    const platform::CTerminationWatch watch([](int, int) {});
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        QProcess child;
        child.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        ASSERT_TRUE(child.waitForStarted(10000));
        ASSERT_EQ(::kill(pid_t(child.processId()), signal), 0);
        EXPECT_TRUE(child.waitForFinished(10000)) << signal;
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << signal;
        child.kill();
        child.waitForFinished();
    }
}
