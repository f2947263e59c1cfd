#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tsarc {

// A fixed set of threads running tasks in the order they were given. A task must not
// throw: whatever it has to report, it keeps where its owner looks for it.
class CWorkerPool
{
public:
    CWorkerPool() = default;
    // Waits for the tasks already given, then stops the threads.
    ~CWorkerPool();
    CWorkerPool(const CWorkerPool&) = delete;
    CWorkerPool& operator=(const CWorkerPool&) = delete;

    // Starts `threads` threads (at least one). Returns 0, or an errno value when not even
    // one could be started.
    int Start(int threads);
    int Threads() const { return static_cast<int>(m_arrThreads.size()); }
    void Run(std::function<void()> task);

private:
    void Work();

    std::mutex m_mutex;
    std::condition_variable m_cvTask;
    std::deque<std::function<void()>> m_arrTasks;
    bool m_bStopping = false;
    std::vector<std::thread> m_arrThreads;
};

} // namespace tsarc
