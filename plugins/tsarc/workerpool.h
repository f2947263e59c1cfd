#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tsarc {

// The cores this process may run on.
int AvailableCores();

// The memory this process may still take, in bytes: the least of what the machine has
// available, what its control group allows and what its address-space limit leaves,
// less, of that last, what `threads` more threads reserve (stacks and heaps).
uint64_t AvailableMemory(int threads);

// A fixed set of threads running tasks in the order they were given, for the compressors
// that share their work out among cores. A task must not throw: whatever it has to
// report, it keeps where its owner looks for it.
class CWorkerPool
{
public:
    CWorkerPool() = default;
    ~CWorkerPool() { Stop(); }
    CWorkerPool(const CWorkerPool&) = delete;
    CWorkerPool& operator=(const CWorkerPool&) = delete;

    // Starts `threads` threads (at least one). Returns 0, or an errno value when not even
    // one could be started.
    int Start(int threads);
    int Threads() const { return static_cast<int>(m_arrThreads.size()); }
    // `task` gets the number (0 to Threads() - 1) of the thread that runs it, for what a
    // thread keeps from one task to the next (an encoder, say).
    void Run(std::function<void(int worker)> task);
    // Drops the tasks not started yet, waits for the running ones and ends the threads.
    void Stop();

private:
    void Work(int worker);

    std::mutex m_mutex;
    std::condition_variable m_cvTask;
    std::deque<std::function<void(int)>> m_arrTasks;
    bool m_bStopping = false;
    std::vector<std::thread> m_arrThreads;
};

} // namespace tsarc
