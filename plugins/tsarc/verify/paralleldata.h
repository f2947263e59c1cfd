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

// The data of all a 7z's files hashed on every core: a folder's LZMA2 blocks are decoded
// a block per worker, placed by the reading half's own reading of its header (libarchive
// decodes on the thread that reads, and passes over a folder of which nothing is read
// without decoding it), and hashed in order. The entries are numbered from 0 in the order
// of the 7z header, which is the order libarchive's reader gives them in.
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

    // Makes ready `threads` workers for the complete archive `fd`, at most (and for 0)
    // one per available core. False when none could be started.
    bool Start(int fd, int threads);
    // After Start: sets the workers to decode every folder. False, with nothing started,
    // when the header cannot be read here or a folder's coder is not LZMA, LZMA2 or a
    // copy; the check's own reader then reads the data.
    bool StartSevenZip();
    // Whether entry `index` has data that the workers hash.
    bool HashesEntry(size_t index) const { return index < m_arrSevenZipData.size() && m_arrSevenZipData[index]; }
    // Waits for entry `index`: true once it is hashed (or every worker has given up, with
    // `hashed` null then); false after `ms` milliseconds, or once Hashed() reaches
    // `progress`, so that the caller can report progress.
    bool Wait(size_t index, uint64_t progress, int ms, const CHashed*& hashed);
    // Why the workers gave up before the archive's end, for an entry Wait found no data of.
    std::string WalkError();
    // Data bytes hashed so far, for progress.
    uint64_t Hashed() const { return m_nHashed.load(std::memory_order_relaxed); }
    // Stops the workers after their current block and waits for them.
    void Stop();
    CParallelDataHash();
    ~CParallelDataHash();

private:
    // A worker: decodes the next block, then hashes, in order, those decoded.
    struct CDecodedBlock
    {
        std::vector<uint8_t> m_data;
        std::string m_strError;  // why it could not be decoded, or ""
    };
    void DecodeBlocks();
    void HashBlock(size_t folder, const CDecodedBlock& block);
    void FinishEmptyFiles();
    void Finish(size_t index, CHashed hashed);

    int m_fd = -1;
    std::mutex m_mutex;
    std::condition_variable m_cvFinished;
    std::vector<char> m_arrFinished;
    std::deque<CHashed> m_arrHashed;  // a deque: what Wait gives stays where it is
    int m_nWorkers = 0;           // workers started
    int m_nWalking = 0;           // of them, those still decoding
    std::string m_strWalkError;   // why they stopped before the end, when they did
    std::atomic<bool> m_bStop{false};
    std::atomic<uint64_t> m_nHashed{0};
    // The blocks, each decoded by one worker, and hashed in order by one at a time.
    struct CSevenZipBlock
    {
        size_t m_nFolder;
        CLzma2Block m_block;
    };
    // Larger blocks than any writer's are left to libarchive's reader, for their memory.
    static constexpr uint64_t kLargestBlock = 256ull << 20;
    std::vector<bool> m_arrSevenZipData;  // per entry: has data the workers hash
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
