#pragma once

#include "plugins/tsarc/verify/datahash.h"
#include "plugins/tsarc/workerpool.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace tsarc {

// The data of a zip's large files hashed on every core. libarchive's reader inflates on
// the thread that reads, so each worker opens a reader of its own on the archive and
// hashes the next large file no other worker has taken; the central directory lets it
// pass over the others' data without inflating it. Small files are left to the check's
// own reader: every header a worker passes costs it a time conversion under the C
// library's time-zone lock. The entries are numbered from 0 in the order libarchive's
// reader gives them, as the check's own reader numbers them.
class CParallelDataHash
{
public:
    struct CHashed
    {
        bool m_bRead = false;    // the data could be read to its end
        std::string m_strError;  // else libarchive's reason
        int m_nErrno = 0;        // and its errno
        uint64_t m_nSize = 0;
        CDigest m_digest;
    };

    // Files of at least this size are large.
    static constexpr int64_t kLargeFile = 512 * 1024;

    // Makes ready `threads` workers for the complete archive `fd`, at most (and for 0)
    // one per available core. False when none could be started.
    bool Start(int fd, int threads);
    // Sets one more worker to walk the archive, while there is a thread for it: one per
    // large file met is enough.
    void AddWorker();
    // Waits for entry `index`: true once it is hashed (or every worker has given up, with
    // `hashed` null then); false after `ms` milliseconds, or once Hashed() reaches
    // `progress`, so that the caller can report progress.
    bool Wait(size_t index, uint64_t progress, int ms, const CHashed*& hashed);
    // Why a worker gave up before the archive's end, for an entry Wait found no data of.
    std::string WalkError();
    // Data bytes hashed so far, for progress.
    uint64_t Hashed() const { return m_nHashed.load(std::memory_order_relaxed); }
    // Stops the workers after their current block and waits for them.
    void Stop();
    ~CParallelDataHash() { Stop(); }

private:
    void Walk();
    // True when no other worker has taken entry `index`; it is this worker's now.
    bool Claim(size_t index);
    void Finish(size_t index, CHashed hashed);

    int m_fd = -1;
    std::mutex m_mutex;
    std::condition_variable m_cvFinished;
    std::vector<char> m_arrClaimed;
    std::vector<char> m_arrFinished;
    std::deque<CHashed> m_arrHashed;  // a deque: what Wait gives stays where it is
    int m_nWorkers = 0;           // workers set to walk the archive
    int m_nWalking = 0;           // of them, those still walking it
    std::string m_strWalkError;   // why a worker stopped before the end, when one did
    std::atomic<bool> m_bStop{false};
    std::atomic<uint64_t> m_nHashed{0};
    CWorkerPool m_pool;           // last: its threads end before what they use goes
};

} // namespace tsarc
