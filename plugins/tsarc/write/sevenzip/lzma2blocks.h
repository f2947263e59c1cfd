#pragma once

#include "plugins/tsarc/workerpool.h"

#include <lzma.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tsarc {

// The LZMA2 settings of a 7z compression level (1 to 9) after 7-Zip's (its 64-bit builds
// since 24.09), so that an archive of ours is about the size 7-Zip's would be: the same
// dictionaries, and at levels 5 and 6 a longer nice length and a deeper search, which
// liblzma needs to come near 7-Zip's size. liblzma has no five-byte hash chain (7-Zip's
// fast levels); the four-byte one stands in.
lzma_options_lzma Lzma2LevelOptions(int level);

// The settings one encoder run of `size` bytes at `data` is compressed with: at levels 5
// and 6, a shorter nice length and a shallower search where the start of the data shrinks
// well under the fastest settings (it repeats itself in long stretches, where stopping at
// shorter matches saves time), a longer and deeper one where it does not (short matches,
// whose search takes the same time either way). Other levels as they are. Deterministic:
// the same data gets the same settings on any machine and thread count.
lzma_options_lzma Lzma2RunOptions(const lzma_options_lzma& options, const uint8_t* data, size_t size);

// How a stream is cut and compressed: every block's encoder settings, the block size, the
// data before a block that its encoder refers back to, every how many blocks the
// dictionary starts afresh, and the threads.
struct CLzma2Plan
{
    lzma_options_lzma m_options;
    size_t m_nBlockSize = 0;
    size_t m_nHistory = 0;
    size_t m_nResetEvery = 1;
    int m_nThreads = 1;
};

// The most memory a block stream takes: per thread its encoder (at a dictionary no larger
// than the block and its history), and the block it compresses with its history, which
// its packed form replaces as the encoder goes (incompressible data stays its size); and
// the history kept for the next block.
uint64_t Lzma2StreamMemory(const lzma_options_lzma& options, size_t blockSize, size_t history, int threads);

// The plan for `expectedBytes` of data (0: not known) at `level` on up to `threads`
// threads within `available` bytes of memory. Its memory never exceeds
//   pairs * Lzma2StreamMemory(level's options, 2.5 * level's dictionary,
//                             level's dictionary / 2, 1 thread),
// one stream at the level's own dictionary per two threads (7-Zip's LZMA2 runs one
// encoder on two threads), pairs being ceil(threads / 2) but no more than the blocks of
// four dictionaries that 7-Zip would cut `expectedBytes` into: where that holds fewer full dictionaries than threads, each
// thread gets a smaller one, since on most data a second core gains more than the far
// half of a dictionary. Blocks are two and a half dictionaries at most, even, as many as
// keep every thread busy to the end, and each carries half a dictionary of the data
// before it, but for one every m_nResetEvery blocks, which starts afresh and holds that
// much more of its own data instead: the stream is then made of at least as many pieces
// as threads (where there are blocks enough) that a reader can decode each on its own,
// none larger than 128 MiB unless a block is (levels 8 and 9: a block is never larger
// than the larger of a dictionary and 256 MiB). Where `available` is short, threads go
// first, then dictionary: a job on a small machine takes longer rather than failing. At
// least one thread, and a dictionary of at least 1 MiB.
CLzma2Plan PlanLzma2Stream(int level, int threads, uint64_t expectedBytes, uint64_t available);

// The 7z coder property byte of an LZMA2 dictionary: the smallest it names that holds
// `dictSize`.
uint8_t Lzma2DictionaryProperty(uint32_t dictSize);

// Packed bytes on their way into the archive, in order.
class CPackedSink
{
public:
    // Returns 0 or an errno value.
    virtual int Put(const void* data, size_t size) = 0;

protected:
    ~CPackedSink() = default;
};

// One LZMA2 stream compressed on several threads. The data is cut into blocks of a fixed
// size; each block is compressed by an encoder of its own (and stretches of it that look
// like noise are stored as they are), which takes in the `history` bytes before the block
// as a preset dictionary, so that the decoder's dictionary goes on from block to block.
// Every `resetEvery` blocks (the first among them) one starts afresh instead: its first
// chunk resets the dictionary, and no chunk refers back past it, so that the stream
// decodes in pieces apart, on as many cores. The blocks are put into the sink one after the
// other, in order, without the end marker each encoder writes: together they are one
// stream, closed by one end marker. Memory stays bounded whatever the amount of data: one
// block per thread.
class CLzma2BlockStream
{
public:
    // `history`: at most the dictionary.
    // `keepGoing`: asked while the stream waits for a block (may be empty), with Backlog();
    // false stops the compressing threads at their next step and fails the stream with
    // ECANCELED.
    CLzma2BlockStream(CPackedSink& sink, const lzma_options_lzma& options, size_t blockSize, size_t history,
                      size_t resetEvery, std::function<bool(uint64_t backlog)> keepGoing);
    // Drops whatever is not compressed yet.
    ~CLzma2BlockStream();
    CLzma2BlockStream(const CLzma2BlockStream&) = delete;
    CLzma2BlockStream& operator=(const CLzma2BlockStream&) = delete;

    // Starts `threads` compressing threads. Returns 0 or an errno value.
    int Start(int threads);
    // Each returns 0 or the errno value of the first failure (memory, an encoder, the
    // sink), which every later call returns too.
    int Write(const void* data, size_t size);
    // Compresses what is left, puts every block into the sink and ends the stream.
    int Finish();

    uint64_t UnpackedSize() const { return m_nUnpacked; }
    // Of the bytes written, those no encoder has taken yet.
    uint64_t Backlog() const { return m_nUnpacked - std::min(m_nUnpacked, m_nCompressed.load()); }
    uint64_t PackedSize() const { return m_nPacked; }
    // The dictionary a decoder needs: the largest any block used.
    uint32_t DictionarySize() const { return m_nDictionary; }

private:
    struct CBlock;

    void Compress(CBlock& block);
    // Grows the block's output to hold `more` bytes more; false when memory is short.
    static bool Reserve(CBlock& block, size_t more);
    // Gives the memory of the block's input up to `taken` (from the start of its history)
    // back to the system, as far as no encoder of the block needs it any more.
    void Release(CBlock& block, size_t taken);
    // Each appends to the block's output and returns 0 or an errno value: `size` bytes as
    // uncompressed chunks, or compressed by a fresh encoder on `stream`.
    int Store(CBlock& block, const uint8_t* in, size_t size);
    // `history`: bytes before `in` the encoder may refer back to.
    int Encode(CBlock& block, lzma_stream& stream, const uint8_t* in, size_t size, size_t history);
    int Submit();
    // Puts the oldest compressed block into the sink and frees it; waits for it when
    // `wait`, else only takes it when it is ready. Sets `taken` when one was put.
    int PutOldest(bool wait, bool& taken);
    int Fail(int error);

    CPackedSink& m_sink;
    const lzma_options_lzma m_options;
    const size_t m_nBlockSize;
    const size_t m_nHistory;
    const size_t m_nResetEvery;
    const std::function<bool(uint64_t backlog)> m_fnKeepGoing;
    size_t m_nMaxBlocks = 2;

    std::vector<std::unique_ptr<CBlock>> m_arrBlocks;
    std::vector<CBlock*> m_arrFree;
    std::deque<CBlock*> m_arrSubmitted;  // oldest first
    CBlock* m_pFilling = nullptr;
    std::vector<uint8_t> m_arrHistory;  // the last bytes of the blocks submitted
    int m_nError = 0;
    uint64_t m_nBlocksStarted = 0;
    uint64_t m_nUnpacked = 0;
    uint64_t m_nPacked = 0;
    uint32_t m_nDictionary = 0;

    std::mutex m_mutex;
    std::condition_variable m_cvDone;
    std::atomic<bool> m_bStopping{false};
    std::atomic<uint64_t> m_nCompressed{0};  // bytes the encoders have taken
    // Last, so that its threads are gone before the blocks they work on.
    CWorkerPool m_pool;
};

} // namespace tsarc
