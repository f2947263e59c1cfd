/*
 * Worker threads sleep on one condition variable and take tasks from the front of a shared queue,
 * so tasks start in order but may finish in another. The mutex guards the queue and the stop flag;
 * Start and Stop change the thread list without it. Nothing clears the flag, so a stopped pool
 * runs no further tasks.
 */
#include "plugins/tsarc/workerpool.h"

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tsarc {

int CWorkerPool::Start(int threads)
{
    // With `threads` at 0, the empty list still lets the loop run once, which starts worker 0.
    for (int i = 0; i < threads || m_arrThreads.empty(); ++i) {
        try {
            m_arrThreads.emplace_back(&CWorkerPool::Work, this, i);
        } catch (const std::system_error& error) {
            // Fewer threads than asked still do the work, only slower.
            if (m_arrThreads.empty())
                return error.code().value() ? error.code().value() : EAGAIN;
            break;
        }
    }
    return 0;
}

void CWorkerPool::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStopping = true;
        m_arrTasks.clear();
    }
    m_cvTask.notify_all();
    // Joined without the lock, since a waiting worker needs it to see the flag and return.
    for (std::thread& thread : m_arrThreads)
        thread.join();
    m_arrThreads.clear();
}

void CWorkerPool::Run(std::function<void(int worker)> task)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_arrTasks.push_back(std::move(task));
    }
    m_cvTask.notify_one();
}

void CWorkerPool::Work(int worker)
{
    for (;;) {
        std::function<void(int)> task;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_cvTask.wait(lock, [this] { return m_bStopping || !m_arrTasks.empty(); });
            if (m_bStopping)
                return;
            task = std::move(m_arrTasks.front());
            m_arrTasks.pop_front();
        }
        // Called unlocked, so other workers can take tasks meanwhile.
        task(worker);
    }
}

int AvailableCores()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0)
            return n;
    }
    // Reached when the affinity call fails, as when the kernel's mask is larger than cpu_set_t.
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

} // namespace tsarc
