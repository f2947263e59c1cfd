/*
 * Runs queued tasks on a set of threads and measures the cores and memory there are for such work.
 * Run appends to m_arrTasks and Work takes from its front, both under m_mutex, so tasks start in
 * the order given but may finish in another. Stop sets m_bStopping, which nothing clears, so a
 * pool is not for starting again afterwards.
 */
#include "plugins/tsarc/workerpool.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <limits>
#include <string>
#include <system_error>

namespace tsarc {

int CWorkerPool::Start(int threads)
{
    // The second condition makes one thread even when `threads` is 0 or negative.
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
    // Joined without the mutex, which each worker needs to see m_bStopping. A task must not call
    // Stop, as its thread would then wait for itself. A second call finds no threads and does
    // nothing.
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
        // Runs outside the lock, so that other workers can take tasks meanwhile.
        task(worker);
    }
}

namespace {

// Also the answer of a source that cannot tell, so that the minimum in AvailableMemory passes over
// it.
constexpr uint64_t kUnlimited = std::numeric_limits<uint64_t>::max();
// What a thread reserves of the address space: its stack and the heap the C library makes
// for each thread that allocates.
constexpr uint64_t kThreadAddressSpace = 72ull << 20;

// A "Key: N kB" line of /proc/meminfo, in bytes.
uint64_t MemInfo(const char* key)
{
    std::ifstream file("/proc/meminfo");
    std::string name;
    uint64_t kib = 0;
    std::string unit;
    while (file >> name >> kib >> unit)
        if (name == key)
            return kib << 10;
    return kUnlimited;
}

// Room left under the control group's (v2) memory.max.
uint64_t ControlGroupRoom()
{
    std::ifstream groups("/proc/self/cgroup");
    std::string line;
    while (std::getline(groups, line)) {
        if (!line.starts_with("0::"))
            continue;
        // A line "0::/user.slice" gives the folder "/sys/fs/cgroup/user.slice".
        const std::string folder = "/sys/fs/cgroup" + line.substr(3);
        uint64_t max = 0;
        uint64_t current = 0;
        if (!(std::ifstream(folder + "/memory.max") >> max) || !(std::ifstream(folder + "/memory.current") >> current))
            return kUnlimited;  // "max", or no memory controller
        return max > current ? max - current : 0;
    }
    return kUnlimited;
}

uint64_t AddressSpaceRoom(int threads)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kUnlimited;
    uint64_t pages = 0;
    if (!(std::ifstream("/proc/self/statm") >> pages))
        return kUnlimited;
    const uint64_t used = pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    // With a limit of 4096 MiB, 500 MiB in use and 8 threads, 500 + 8 * 72 = 1076 MiB are reserved
    // and 3020 MiB are left. A negative `threads` counts as 0, as the cast would make it huge.
    const uint64_t reserved = used + static_cast<uint64_t>(std::max(threads, 0)) * kThreadAddressSpace;
    return limit.rlim_cur > reserved ? limit.rlim_cur - reserved : 0;
}

} // namespace

uint64_t AvailableMemory(int threads)
{
    return std::min({MemInfo("MemAvailable:"), ControlGroupRoom(), AddressSpaceRoom(threads)});
}

int AvailableCores()
{
    cpu_set_t set;
    // The affinity mask comes first because the process may be confined to fewer cores than are
    // online.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0)
            return n;
    }
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

} // namespace tsarc
