#pragma once

#include "plugins/tsarc/workerpool.h"

#include <condition_variable>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tsarc {

// The failure of a piece whose deflate output is no deflate stream.
constexpr int kDeflateCheckFailed = EBADMSG;
// What a failure of the pool (an errno value) means, for the report.
std::string DeflateFailureText(int error);

// A run of one stream's data inside a block, deflated (or stored) on its own.
struct CDeflatePiece
{
    uint64_t m_nStream = 0;  // the caller's number for the stream it belongs to
    size_t m_nOffset = 0;    // where its data starts in the block
    size_t m_nSize = 0;
    bool m_bStored = false;  // handed on as it is
    bool m_bFirst = false;   // the stream's first piece
    bool m_bLast = false;    // the stream's last piece
    bool m_bMayStore = false;  // deflated, or stored when it is all its stream and deflate does not shrink it
    // What the worker made of it:
    size_t m_nOutOffset = 0;
    size_t m_nOutSize = 0;
    uint32_t m_nCrc = 0;     // CRC-32 of the data
};

// Where finished pieces go: on the writing thread, in the order their data was written.
class CDeflateSink
{
public:
    // `data`: the piece's raw deflate output (its data itself when stored). The deflate
    // output of a stream's pieces, put one after the other, is one deflate stream.
    // Returns 0 or an errno value, which fails the pool.
    virtual int TakePiece(const CDeflatePiece& piece, const unsigned char* data, size_t size) = 0;

protected:
    ~CDeflateSink() = default;
};

// Deflates streams on every core. The writing thread puts its streams one after the other
// into blocks of a fixed size (many small streams share a block, a large one spans
// several); workers deflate each piece on its own with libdeflate, and the finished pieces
// come back to the sink in order. Memory stays bounded: a few blocks per worker, reused.
//
// libdeflate has no preset dictionary, so a piece does not see the 32 KiB before it; at a
// block of 1 MiB that costs under half a percent of size, and libdeflate at a level still
// gives smaller output than zlib at the same level, in about half the time. A piece that
// does not end its stream loses its final-block flag and ends on a byte boundary, so the
// next piece can follow it; finding that flag means walking the piece's codes, and a piece
// that cannot be walked fails the pool, as does any worker's failure.
class CDeflatePool
{
public:
    // `level`: 0 (stored deflate blocks) to 9. `threads`: workers to run, at least 1.
    CDeflatePool(CDeflateSink& sink, int level, int threads);
    ~CDeflatePool();
    CDeflatePool(const CDeflatePool&) = delete;
    CDeflatePool& operator=(const CDeflatePool&) = delete;

    // Starts the workers. Returns 0, or an errno value when none could start.
    int Start();

    // The calls of the writing thread. Each returns 0 or the errno value of the first
    // failure (a worker's, the sink's, or memory), which every later call returns too.
    // `sizeHint`: the bytes expected, to start a new block rather than split a small stream.
    // `mayStore`: a stream that is one piece is handed on stored (m_bStored) when its
    // deflated form would not be smaller; which streams are one piece depends on the
    // data alone, never on the threads.
    int BeginStream(uint64_t stream, bool stored, uint64_t sizeHint, bool mayStore);
    int Write(const void* data, size_t size);
    int EndStream();
    // Waits for every piece and hands it to the sink.
    int Finish();
    // Drops whatever is not deflated yet and stops the workers; the sink hears no more.
    void Stop();

private:
    struct CBlock;
    class CDeflater;

    // Runs on the pool's thread `worker`.
    void Deflate(int worker, CBlock& block);
    int NewBlock();
    int Submit();
    // Hands the oldest block's pieces to the sink, waiting for it when `wait`.
    int TakeOldest(bool wait, bool& taken);
    int Fail(int error);

    CDeflateSink& m_sink;
    const int m_nLevel;
    const int m_nThreads;
    const size_t m_nMaxBlocks;

    std::vector<std::unique_ptr<CBlock>> m_arrBlocks;
    std::vector<CBlock*> m_arrFree;
    std::deque<CBlock*> m_arrSubmitted;  // oldest first; the writing thread's own
    CBlock* m_pFilling = nullptr;
    int m_nError = 0;

    std::vector<std::unique_ptr<CDeflater>> m_arrDeflaters;  // one per pool thread, its own

    std::mutex m_mutex;
    std::condition_variable m_cvDone;
    // Last, so that its threads are gone before what they work on.
    CWorkerPool m_pool;
};

} // namespace tsarc
