#pragma once

#include "plugins/tsarc/verify/datahash.h"
#include "plugins/tsarc/verify/sevenzipblocks.h"
#include "plugins/tsarc/workerpool.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tsarc {

struct CSevenZipFolder;
struct CSevenZipLayout;

// The data of a zip's large files, or of all a 7z's files, hashed on every core. libarchive's reader inflates on
// the thread that reads, so each worker opens a reader of its own on the archive and
// hashes the next large file no other worker has taken; the central directory lets it
// pass over the others' data without inflating it. Small files are left to the check's
// own reader: every header a worker passes costs it a time conversion under the C
// library's time-zone lock. A 7z is decoded a folder per worker, placed by the reading
// half's own reading of its header (libarchive decodes on the thread that reads, and
// passes over a folder of which nothing is read without decoding it). The entries are
// numbered from 0 in the order libarchive's reader gives them, as the check's own reader
// numbers them: for a 7z, the order of its header.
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
    // For a 7z after Start: sets the workers to decode every folder. False, with nothing
    // started, when the header cannot be read here or a folder's coder is not LZMA, LZMA2
    // or a copy; the check's own reader then reads the data.
    bool StartSevenZip();
    // For a 7z: whether entry `index` has data that the workers hash.
    bool HashesEntry(size_t index) const { return index < m_arrSevenZipData.size() && m_arrSevenZipData[index]; }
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
    CParallelDataHash();
    ~CParallelDataHash();

private:
    void Walk();
    // A 7z's worker: decodes the next block, then hashes, in order, those decoded.
    struct CDecodedBlock
    {
        std::vector<uint8_t> m_data;
        std::string m_strError;  // why it could not be decoded, or ""
    };
    void DecodeBlocks();
    void HashBlock(size_t folder, const CDecodedBlock& block);
    void FinishEmptyFiles();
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
    // A 7z's blocks, each decoded by one worker, and hashed in order by one at a time.
    struct CSevenZipBlock
    {
        size_t m_nFolder;
        CLzma2Block m_block;
    };
    // Larger blocks than any writer's are left to libarchive's reader, for their memory.
    static constexpr uint64_t kLargestBlock = 256ull << 20;
    std::vector<bool> m_arrSevenZipData;  // per 7z entry: has data the workers hash
    std::unique_ptr<CSevenZipLayout> m_pLayout;
    std::vector<std::vector<size_t>> m_arrFolderEntries;  // per folder, its files' entries
    std::vector<CSevenZipBlock> m_arrBlocks;
    std::condition_variable m_cvWindow;
    size_t m_nNextBlock = 0;                       // to be decoded
    size_t m_nHashedBlocks = 0;                    // hashed, in order
    std::map<size_t, CDecodedBlock> m_decoded;     // waiting for their turn
    bool m_bHashing = false;                       // a worker hashes
    // Where the hashing is, touched only by the worker that hashes.
    size_t m_nHashFolder = 0;
    size_t m_nHashFile = 0;
    uint64_t m_nHashLeft = 0;
    bool m_bHashFailed = false;
    CDataHash m_hash;
    CWorkerPool m_pool;           // last: its threads end before what they use goes
};

} // namespace tsarc
