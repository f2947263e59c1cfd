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

// Raw deflate streams in the archive file inflated on every core, their data handed on in
// order, each stream's exactly as one inflater reading it from its start hands it on.
//
// A stream is cut where an empty stored block ends (the bytes 00 00 FF FF that end a
// sync flush, and every piece of the zip and gzip writers but the last): at the first
// such end in each stretch of kStretch bytes. Each worker inflates one cut from its start
// with an empty window, and goes on with the next cut, of the same stream or a later one.
// A cut's data is the stream's own only where its start is proved: the cut before ended
// with the stream at a block's start there, on a byte boundary and before the final
// block, and nothing in the cut reached back before its start (an empty window refuses
// that). Where a proof fails (another writer's stream, a pattern that only looks like a
// cut, damage), the rest of that stream is inflated in order from its start on the
// reading thread, which passes over what it handed on already, so the data and the
// failure reported are a single inflater's.
//
// Within a cut, each piece up to the next such end is inflated in one libdeflate call,
// about twice as fast as zlib: a piece is the stream's own when, inflated from a block's
// start with an empty window and followed by a final stored block of chosen bytes, it
// takes every byte up to that block's end and gives those bytes last. A stream that
// stopped anywhere but between two blocks at the piece's end would have to read the
// chosen block's bytes as codes that happen to give the same bytes back. A piece that
// cannot be shown so, or that gives more than a large buffer holds, leaves the rest of
// its cut to zlib, which passes over what the pieces gave.
class CParallelInflate
{
public:
    // `threads` workers, at most (and for 0) one per available core. `keep`: how much of
    // the data last handed on ReadRecent must still find.
    CParallelInflate(int fd, int threads, size_t keep = 0);
    ~CParallelInflate();
    CParallelInflate(const CParallelInflate&) = delete;
    CParallelInflate& operator=(const CParallelInflate&) = delete;

    // Adds the stream of `size` bytes at `offset`, handed on after those added before;
    // the workers start on it with the next few, or with the next call of Next.
    void Add(int64_t offset, uint64_t size);
    // The current stream's next data, kept until the next call: 1; 0 at its end, where
    // its final block ends at its last byte exactly; -1 when it cannot be inflated, with
    // why in `error`. After 0 or -1 the next call goes on with the next stream.
    int Next(const unsigned char*& data, size_t& size, std::string& error);
    // Copies data of the current stream handed on at `offset` in its data: at least the
    // last `keep` bytes, and all of the last Next gave. False when they are not among them.
    bool ReadRecent(uint64_t offset, void* data, size_t size) const;
    // CRC-32 and size of the current stream's data handed on so far.
    uint32_t Crc() const { return m_nCrc; }
    uint64_t Total() const { return m_nTotal; }

    // Cuts start at the first empty stored block's end in each stretch of this many bytes.
    static constexpr uint64_t kStretch = 128 << 10;

private:
    class CInflater;
    struct CStream
    {
        int64_t m_nStart = 0;
        int64_t m_nEnd = 0;
        size_t m_nFirstCut = 0;
        size_t m_nCuts = 0;
    };
    struct COutput
    {
        std::unique_ptr<unsigned char[]> m_data;
        size_t m_nSize = 0;
        size_t m_nCapacity = 0;
        uint32_t m_nCrc = 0;
    };
    struct CCut
    {
        std::deque<COutput> m_arrOutput;  // inflated, not yet handed on
        size_t m_nStream = 0;
        size_t m_nIndex = 0;     // in its stream
        int64_t m_nFrom = -1;
        int64_t m_nTo = -1;
        bool m_bDone = false;
        bool m_bEmpty = false;   // no cut starts in its stretch
        bool m_bFailed = false;  // not inflated to its end
        bool m_bClean = false;   // ended at a block's start, byte-aligned, before the final block
        bool m_bEnded = false;   // the final block ended at its last byte
        bool m_bDropped = false; // its stream is inflated in order, or left
        bool m_bWaiting = false; // its worker waits for room
    };

    void Work();
    // Hands the streams added to the workers.
    void Publish();
    void InflateCut(CInflater& inflater, CCut& cut, size_t index, const CStream& stream);
    enum class EPieces { Done, Left, Failed };
    // Inflates the cut [from, to) a piece at a call. Left: the rest is zlib's, from the
    // cut's start, passing over `handed` bytes.
    EPieces InflatePieces(CInflater& inflater, CCut& cut, size_t index, const CStream& stream,
                          int64_t from, int64_t to, uint64_t& handed);
    // A buffer of `capacity` bytes for cut `index`, once there is room to hold it, which
    // it takes at once; false when the cut is dropped or no memory is left.
    bool TakeOutput(CCut& cut, size_t index, size_t capacity, COutput& output);
    // Under the mutex: a buffer back to the free buffers of its size.
    void Recycle(COutput& output);
    // A buffer TakeOutput gave, not filled after all.
    void GiveBack(COutput& output);
    // Where cut `index` of `stream` starts; -1 when none does; -2 when it cannot be read.
    int64_t CutStart(const CStream& stream, size_t index) const;
    int NextInOrder(const unsigned char*& data, size_t& size, std::string& error);
    // Leaves the current stream for the next one.
    void NextStream();
    // Wakes the workers when the cut being handed on has just changed and one of them
    // waits for it.
    void NotifyCurrent();
    // Drops what is left of the current stream's cuts from the one being handed on.
    void DropCuts();
    std::unique_ptr<unsigned char[]> TakeBuffer();
    // Gives `output` from its byte `skip` on to the caller of Next, and keeps it for
    // ReadRecent while it is among the last `keep` bytes.
    void Hand(COutput& output, size_t skip, const unsigned char*& data, size_t& size);

    const int m_fd;
    const size_t m_nKeep;
    // The reading thread's own:
    std::vector<CStream> m_arrWaiting;  // added, not yet for the workers
    uint64_t m_nWaitingBytes = 0;
    uint32_t m_nCrc = 0;
    uint64_t m_nTotal = 0;
    std::deque<COutput> m_arrRecent;  // handed on, oldest first; the last one the last Next gave
    uint64_t m_nRecentStart = 0;      // where the oldest starts in the stream's data
    int64_t m_nProvedAt = 0;          // where the cut being handed on must start
    bool m_bStreamOver = false;       // Next gave the current stream's end or failure
    bool m_bInOrder = false;          // the reading thread inflates the rest of the stream
    bool m_bInOrderStarted = false;   // on the current stream
    bool m_bInOrderEnded = false;
    std::unique_ptr<CInflater> m_pInOrder;
    uint64_t m_nPassOver = 0;  // of the data inflated in order, handed on already

    std::mutex m_mutex;
    std::condition_variable m_cvReader;   // for Next
    std::condition_variable m_cvWorkers;  // for a cut to take, or room to hold more
    std::vector<CStream> m_arrStreams;
    std::deque<CCut> m_arrCuts;  // a deque: a cut stays where it is while more are added
    size_t m_nStream = 0;     // being handed on
    size_t m_nNextCut = 0;    // for a worker to take
    size_t m_nCurrent = 0;    // being handed on
    size_t m_nHeld = 0;       // buffers' bytes inflated and not handed on
    size_t m_nBudget = 0;     // the most held, but by the cut being handed on
    size_t m_nLargeBudget = 0;  // the same for the large buffers pieces fill
    bool m_bPieces = false;   // cuts are inflated a piece at a call
    int m_nWaiting = 0;       // workers waiting for room
    std::atomic<bool> m_bStop{false};
    std::vector<std::unique_ptr<unsigned char[]>> m_arrFree;       // of kOutputBlock bytes
    std::vector<std::unique_ptr<unsigned char[]>> m_arrFreeLarge;  // of kLargeOutput bytes
    std::vector<std::unique_ptr<unsigned char[]>> m_arrFreeInput;  // for the workers to read cuts into
    size_t m_nBuffers = 0;    // made by Add
    size_t m_nLargeBuffers = 0;
    size_t m_nInputBuffers = 0;
    size_t m_nWorkers = 0;
    CWorkerPool m_pool;  // last: its threads end before what they use goes
};

} // namespace tsarc
