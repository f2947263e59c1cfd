#pragma once

#include "plugins/tsarc/workerpool.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tsarc {

// A raw deflate stream in the archive file inflated on every core, its data handed on in
// order and exactly as one inflater reading it from its start hands it on.
//
// The stream is cut where an empty stored block ends (the bytes 00 00 FF FF that end a
// sync flush, and every piece of the zip and gzip writers but the last): at the first
// such end in each stretch of kStretch bytes. Each worker inflates one cut from its start
// with an empty window. A cut's data is the stream's own only where its start is proved:
// the cut before ended with the stream at a block's start there, on a byte boundary and
// before the final block, and nothing in the cut reached back before its start (zlib
// refuses that with an empty window). Where a proof fails (another writer's stream, a
// pattern that only looks like a cut, damage), the rest is inflated in order from the
// stream's start on the reading thread, which passes over what it handed on already, so
// the data and the failure reported are a single inflater's.
class CParallelInflate
{
public:
    // `threads` workers, at most (and for 0) one per available core. `keep`: how much of
    // the data last handed on ReadRecent must still find.
    CParallelInflate(int fd, int threads, size_t keep = 0);
    ~CParallelInflate();
    CParallelInflate(const CParallelInflate&) = delete;
    CParallelInflate& operator=(const CParallelInflate&) = delete;

    // Starts on the stream of `size` bytes at `offset`, leaving any earlier one.
    void Start(int64_t offset, uint64_t size);
    // The stream's next data, kept until the next call: 1; 0 at the end, where the
    // stream's final block ends at its last byte exactly; -1 when it cannot be inflated,
    // with why in `error`.
    int Next(const unsigned char*& data, size_t& size, std::string& error);
    // Copies data handed on at `offset` in the stream's data: at least the last `keep`
    // bytes, and all of the last Next gave. False when they are not among them.
    bool ReadRecent(uint64_t offset, void* data, size_t size) const;
    // CRC-32 and size of the data handed on so far.
    uint32_t Crc() const { return m_nCrc; }
    uint64_t Total() const { return m_nTotal; }

    // Cuts start at the first empty stored block's end in each stretch of this many bytes.
    static constexpr uint64_t kStretch = 128 << 10;

private:
    class CInflater;
    struct COutput
    {
        std::unique_ptr<unsigned char[]> m_data;
        size_t m_nSize = 0;
        uint32_t m_nCrc = 0;
    };
    struct CCut
    {
        std::deque<COutput> m_arrOutput;  // inflated, not yet handed on
        int64_t m_nFrom = 0;
        int64_t m_nTo = 0;
        bool m_bDone = false;
        bool m_bEmpty = false;   // no cut starts in its stretch
        bool m_bFailed = false;  // not inflated to its end
        bool m_bClean = false;   // ended at a block's start, byte-aligned, before the final block
        bool m_bEnded = false;   // the final block ended at its last byte
    };

    void Work(int worker, uint64_t run);
    void InflateCut(CInflater& inflater, size_t index);
    // Where the cut of stretch `index` starts; -1 when none does; -2 when it cannot be read.
    int64_t CutStart(size_t index) const;
    // Ends the workers' part in the current stream and waits for them.
    void Abandon();
    int NextInOrder(const unsigned char*& data, size_t& size, std::string& error);
    std::unique_ptr<unsigned char[]> TakeBuffer();
    // Gives `output` from its byte `skip` on to the caller of Next, and keeps it for
    // ReadRecent while it is among the last `keep` bytes.
    void Hand(COutput& output, size_t skip, const unsigned char*& data, size_t& size);

    const int m_fd;
    const size_t m_nKeep;
    int64_t m_nStart = 0;
    int64_t m_nEnd = 0;
    uint32_t m_nCrc = 0;
    uint64_t m_nTotal = 0;
    std::deque<COutput> m_arrRecent;  // handed on, oldest first; the last one the last Next gave
    uint64_t m_nRecentStart = 0;      // where the oldest starts in the stream's data
    int64_t m_nProvedAt = 0;   // where the cut being handed on must start
    bool m_bFinished = false;  // the end is handed on
    bool m_bInOrder = false;   // the reading thread inflates the rest
    bool m_bInOrderEnded = false;
    std::unique_ptr<CInflater> m_pInOrder;
    uint64_t m_nPassOver = 0;  // of the data inflated in order, handed on already

    std::mutex m_mutex;
    std::condition_variable m_cvReader;   // for Next, and for Abandon
    std::condition_variable m_cvWorkers;  // for a cut to take, or room to hold more
    std::deque<CCut> m_arrCuts;  // a deque: cuts are not copied
    size_t m_nNextCut = 0;    // for a worker to take
    size_t m_nCurrent = 0;    // being handed on
    size_t m_nHeld = 0;       // bytes inflated and not handed on
    size_t m_nBudget = 0;     // the most held, but by the cut being handed on
    int m_nLoops = 0;         // workers in or waiting for the current stream
    int m_nWaiting = 0;       // workers waiting for room
    uint64_t m_nRun = 0;      // the stream's number
    std::atomic<bool> m_bAbandon{false};
    std::vector<std::unique_ptr<unsigned char[]>> m_arrFree;
    size_t m_nBuffers = 0;    // made by Start
    std::vector<std::unique_ptr<CInflater>> m_arrInflaters;  // one per pool thread
    CWorkerPool m_pool;  // last: its threads end before what they use goes
};

} // namespace tsarc
