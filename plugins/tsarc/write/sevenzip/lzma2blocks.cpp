#include "plugins/tsarc/write/sevenzip/lzma2blocks.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

namespace tsarc {

namespace {

constexpr uint64_t kMiB = 1 << 20;
// The nice length of levels 5 and 6, whose runs Lzma2RunOptions tunes.
constexpr uint32_t kProbedNiceLength = 36;
// Smaller blocks would spend more on starting afresh than threads gain.
constexpr uint64_t kMinBlockSize = kMiB;
// Blocks are two and a half dictionaries, and each carries the half dictionary before it,
// which its encoder takes in as a preset dictionary: without it every block would start
// afresh (2 to 3 % more on text split for two threads). Taking it in costs the encoder
// about as much as compressing it would, which larger blocks spread over more data.
constexpr uint32_t kBlockHalves = 5;
// A piece of the stream that decodes on its own (its first block starts afresh) is no
// larger than this where blocks are not: a reader that decodes pieces apart holds a few.
constexpr uint64_t kLargestPiece = 128 * kMiB;
// Nor is a block larger than this where the dictionary is not.
constexpr uint64_t kLargestBlock = 256 * kMiB;
// 7-Zip's LZMA2 blocks: four dictionaries each.
constexpr uint32_t kSevenZipBlockDictionaries = 4;
// A compressing thread looks for a stop after this much of its block.
constexpr size_t kStopCheckBytes = 256 << 10;
// The largest uncompressed LZMA2 chunk; data is judged by pieces of this size.
constexpr size_t kStoredChunk = 64 << 10;
// Noise is stored only in runs of at least this many pieces.
constexpr size_t kMinStoredPieces = 4;
// Bits per byte of a piece's byte histogram from which it is taken for noise: compressed
// data, images and packages show 7.99 and more, text 4 to 6, machine code about 6.
constexpr double kNoiseBits = 7.9;
// A run's data is judged by how small the fastest LZMA2 gets this much of its start.
constexpr size_t kProbeBytes = 256 << 10;
// At most this ratio the data repeats itself in long stretches (logs, source code: 0.12 to
// 0.16), where a search that stops at shorter matches saves a sixth of the time for 2 %
// more; above it (prose-like words: 0.35) matches are short, the time goes the same
// whatever the nice length, and a longer one and a deeper search gain 0.2 %.
constexpr double kRepetitiveRatio = 0.25;
// Taken input is given back by steps of at least this much.
constexpr size_t kReleaseStep = 1 << 20;
// How often a wait for a block asks whether to go on.
constexpr std::chrono::milliseconds kPollInterval(100);

int LzmaErrno(lzma_ret rc)
{
    switch (rc) {
    case LZMA_MEM_ERROR: return ENOMEM;
    case LZMA_MEMLIMIT_ERROR: return ENOMEM;
    default: return EINVAL;
    }
}

// Whether the byte histogram of `size` bytes holds about as much as the bytes themselves.
bool LooksLikeNoise(const uint8_t* data, size_t size)
{
    if (size < 4096)
        return false;
    uint32_t counts[256] = {};
    for (size_t i = 0; i < size; ++i)
        ++counts[data[i]];
    double bits = 0;
    for (const uint32_t count : counts)
        if (count)
            bits -= count * std::log2(static_cast<double>(count) / static_cast<double>(size));
    return bits >= kNoiseBits * static_cast<double>(size);
}

// Whether the first bytes of `size` shrink to at most kRepetitiveRatio.
bool LooksRepetitive(const uint8_t* data, size_t size)
{
    size = std::min(size, kProbeBytes);
    lzma_options_lzma fastest;
    lzma_lzma_preset(&fastest, 0);
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &fastest}, {LZMA_VLI_UNKNOWN, nullptr}};
    const size_t room = static_cast<size_t>(static_cast<double>(size) * kRepetitiveRatio);
    std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[room]);
    size_t packed = 0;
    // Output that does not fit is data that does not shrink so far.
    return out && lzma_raw_buffer_encode(filters, nullptr, data, size, out.get(), &packed, room) == LZMA_OK;
}

} // namespace

lzma_options_lzma Lzma2RunOptions(const lzma_options_lzma& options, const uint8_t* data, size_t size)
{
    lzma_options_lzma run = options;
    if (options.mode != LZMA_MODE_NORMAL || options.nice_len > kProbedNiceLength)
        return run;
    const bool repetitive = LooksRepetitive(data, size);
    run.nice_len = repetitive ? 32 : 48;
    run.depth = repetitive ? 24 : 32;
    return run;
}

lzma_options_lzma Lzma2LevelOptions(int level)
{
    static const uint32_t kDictionary[] = {0, 256u << 10, 1u << 20, 4u << 20, 16u << 20, 32u << 20,
                                           64u << 20, 128u << 20, 256u << 20, 256u << 20};
    level = std::clamp(level, 1, 9);
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 6);
    options.dict_size = kDictionary[level];
    options.lc = 3;
    options.lp = 0;
    options.pb = 2;
    // At 7-Zip's nice length of 32 (levels 5 and 6) liblzma's parser gives 2 % (text and
    // logs) to 5 % (prose-like words) more than 7-Zip; 36 with a deeper search halves that
    // for a tenth more time. Lzma2RunOptions tunes both to the data at these levels.
    options.nice_len = level < 5 ? 32 : level < 7 ? kProbedNiceLength : 64;
    if (level < 5) {
        options.mode = LZMA_MODE_FAST;
        options.mf = LZMA_MF_HC4;
        options.depth = (16 + options.nice_len / 2) / 2;
    } else {
        options.mode = LZMA_MODE_NORMAL;
        options.mf = LZMA_MF_BT4;
        options.depth = level < 7 ? 28 : 16 + options.nice_len / 2;
    }
    return options;
}

uint64_t Lzma2StreamMemory(const lzma_options_lzma& options, size_t blockSize, size_t history, int threads)
{
    lzma_options_lzma blockOptions = options;
    blockOptions.dict_size = static_cast<uint32_t>(
        std::clamp<uint64_t>(uint64_t{blockSize} + history, LZMA_DICT_SIZE_MIN, options.dict_size));
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &blockOptions}, {LZMA_VLI_UNKNOWN, nullptr}};
    const uint64_t encoder = lzma_raw_encoder_memusage(filters);
    const uint64_t perThread = encoder + blockSize + history;
    return static_cast<uint64_t>(std::max(threads, 1)) * perThread + history;
}

namespace {

// Even blocks for `expectedBytes` on `threads` threads, none larger than `largest`.
size_t BlockSize(uint64_t largest, uint64_t expectedBytes, int threads)
{
    largest = std::max(largest, kMinBlockSize);
    if (expectedBytes == 0)
        return static_cast<size_t>(largest);
    const uint64_t perThread = static_cast<uint64_t>(std::max(threads, 1));
    uint64_t blocks = (expectedBytes + largest - 1) / largest;
    blocks = (blocks + perThread - 1) / perThread * perThread;
    const uint64_t size = (expectedBytes + blocks - 1) / blocks;
    return static_cast<size_t>(std::clamp(size, kMinBlockSize, largest));
}

// Every how many blocks of `blockSize` one starts afresh: as seldom as leaves a piece that
// decodes on its own for every thread, since each costs about 0.2 % on text.
size_t ResetEvery(size_t blockSize, uint64_t expectedBytes, int threads)
{
    const uint64_t most = std::max<uint64_t>(kLargestPiece / blockSize, 1);
    if (expectedBytes == 0)
        return static_cast<size_t>(most);
    const uint64_t blocks = (expectedBytes + blockSize - 1) / blockSize;
    return static_cast<size_t>(std::clamp<uint64_t>(blocks / static_cast<uint64_t>(threads), 1, most));
}

// The block size for `expectedBytes` once the blocks that start afresh hold a history's
// worth more of their own data, as many blocks as `plan` has.
size_t LessTheFreshStarts(const CLzma2Plan& plan, uint64_t expectedBytes)
{
    const uint64_t size = plan.m_nBlockSize;
    if (expectedBytes == 0)
        return static_cast<size_t>(size);
    const uint64_t blocks = (expectedBytes + size - 1) / size;
    const uint64_t fresh = (blocks + plan.m_nResetEvery - 1) / plan.m_nResetEvery;
    const uint64_t extra = fresh * plan.m_nHistory;
    if (expectedBytes <= extra + blocks * kMinBlockSize)
        return static_cast<size_t>(size);
    return static_cast<size_t>((expectedBytes - extra + blocks - 1) / blocks);
}

} // namespace

CLzma2Plan PlanLzma2Stream(int level, int threads, uint64_t expectedBytes, uint64_t available)
{
    CLzma2Plan plan;
    plan.m_options = Lzma2LevelOptions(level);
    const uint32_t levelDict = plan.m_options.dict_size;
    threads = std::max(threads, 1);
    uint64_t pairs = (static_cast<uint64_t>(threads) + 1) / 2;
    // No more pairs than 7-Zip gives the data encoders: one per block of four of the
    // level's dictionaries. More would each take an encoder's memory for a small share of
    // the data, and cut the stream at more places.
    if (expectedBytes > 0) {
        const uint64_t sevenZipBlock = uint64_t{kSevenZipBlockDictionaries} * levelDict;
        pairs = std::clamp<uint64_t>((expectedBytes + sevenZipBlock - 1) / sevenZipBlock, 1, pairs);
        threads = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(threads), 2 * pairs));
    }
    const uint64_t bound = std::min(
        available, pairs * Lzma2StreamMemory(plan.m_options, uint64_t{levelDict} * kBlockHalves / 2, levelDict / 2, 1));
    // No more threads than there will be blocks at the level's own dictionary.
    if (expectedBytes > 0)
        threads = static_cast<int>(
            std::clamp<uint64_t>((expectedBytes + levelDict - 1) / levelDict, 1, static_cast<uint64_t>(threads)));
    // Dictionaries by sixteenths of the level's; fewer threads only where none down to
    // half the level's fits them all.
    const uint32_t step = std::max<uint32_t>(levelDict / 16, kMiB);
    for (int n = threads; n >= 1; --n) {
        const uint32_t floorDict = n > 1 ? std::max<uint32_t>(levelDict / 2, kMiB) : static_cast<uint32_t>(kMiB);
        for (uint32_t dict = levelDict;; dict -= step) {
            plan.m_options.dict_size = std::max(dict, floorDict);
            const uint64_t dictionary = plan.m_options.dict_size;
            plan.m_nBlockSize = BlockSize(std::min(dictionary * kBlockHalves / 2, std::max(dictionary, kLargestBlock)),
                                          expectedBytes, n);
            plan.m_nHistory = plan.m_options.dict_size / 2;
            plan.m_nResetEvery = ResetEvery(plan.m_nBlockSize, expectedBytes, n);
            plan.m_nBlockSize = LessTheFreshStarts(plan, expectedBytes);
            plan.m_nThreads = n;
            if (Lzma2StreamMemory(plan.m_options, plan.m_nBlockSize, plan.m_nHistory, n) <= bound)
                return plan;
            if (dict <= floorDict || dict <= step)
                break;
        }
    }
    // Not even the smallest fits: the smallest it is, and memory will tell.
    return plan;
}

uint8_t Lzma2DictionaryProperty(uint32_t dictSize)
{
    for (uint8_t p = 0; p < 40; ++p)
        if ((uint64_t{2} | (p & 1)) << (p / 2 + 11) >= dictSize)
            return p;
    return 40;
}

struct CLzma2BlockStream::CBlock
{
    std::vector<uint8_t> m_arrIn;
    std::unique_ptr<uint8_t[]> m_pOut;
    size_t m_nOutCapacity = 0;
    size_t m_nOutSize = 0;
    uint32_t m_nDictionary = 0;
    size_t m_nHistory = 0;   // the data before the block, at the start of m_arrIn
    size_t m_nReleased = 0;  // bytes of m_arrIn whose pages are given back
    bool m_bAfresh = false;  // starts with the dictionary reset
    int m_nError = 0;
    bool m_bDone = false;  // under the stream's mutex
};

CLzma2BlockStream::CLzma2BlockStream(CPackedSink& sink, const lzma_options_lzma& options, size_t blockSize,
                                     size_t history, size_t resetEvery,
                                     std::function<bool(uint64_t backlog)> keepGoing)
    : m_sink(sink), m_options(options), m_nBlockSize(std::max<size_t>(blockSize, 1)),
      m_nHistory(std::min<size_t>(history, options.dict_size)), m_nResetEvery(std::max<size_t>(resetEvery, 1)),
      m_fnKeepGoing(std::move(keepGoing))
{
}

CLzma2BlockStream::~CLzma2BlockStream()
{
    m_bStopping = true;
}

int CLzma2BlockStream::Start(int threads)
{
    if (const int error = m_pool.Start(std::max(threads, 1)))
        return Fail(error);
    // One block per thread: the next fills as soon as one is done, which takes a fraction
    // of the time compressing it does, and memory holds no block that waits.
    m_nMaxBlocks = static_cast<size_t>(m_pool.Threads());
    return 0;
}

void CLzma2BlockStream::Release(CBlock& block, size_t taken)
{
    if (taken <= block.m_nReleased + m_nHistory + kReleaseStep)
        return;
    // Whole pages only, and not the history a later run of the block may still take in.
    const auto base = reinterpret_cast<uintptr_t>(block.m_arrIn.data());
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t from = (base + block.m_nReleased + page - 1) & ~(page - 1);
    const uintptr_t to = (base + taken - m_nHistory) & ~(page - 1);
    if (to <= from)
        return;
    // The pages read as zeros from here on, and are not read again: a block's input is
    // written afresh before it is compressed again.
    madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
    block.m_nReleased = to - base;
}

int CLzma2BlockStream::Fail(int error)
{
    if (!m_nError)
        m_nError = error;
    m_bStopping = true;
    return m_nError;
}

bool CLzma2BlockStream::Reserve(CBlock& block, size_t more)
{
    if (block.m_nOutCapacity - block.m_nOutSize >= more)
        return true;
    const size_t capacity = std::max(block.m_nOutCapacity * 2, block.m_nOutSize + more);
    std::unique_ptr<uint8_t[]> bigger(new (std::nothrow) uint8_t[capacity]);
    if (!bigger)
        return false;
    if (block.m_nOutSize > 0)
        std::memcpy(bigger.get(), block.m_pOut.get(), block.m_nOutSize);
    block.m_pOut = std::move(bigger);
    block.m_nOutCapacity = capacity;
    return true;
}

int CLzma2BlockStream::Store(CBlock& block, const uint8_t* in, size_t size)
{
    if (!Reserve(block, size + (size / kStoredChunk + 1) * 3))
        return ENOMEM;
    // A decoder's dictionary holds what it copies, as it holds what it decodes.
    block.m_nDictionary = std::max(block.m_nDictionary, static_cast<uint32_t>(std::clamp<uint64_t>(
                                                            size, LZMA_DICT_SIZE_MIN, m_options.dict_size)));
    uint8_t* out = block.m_pOut.get() + block.m_nOutSize;
    while (size > 0) {
        const size_t n = std::min(size, kStoredChunk);
        // An uncompressed chunk; only a block that starts afresh resets the dictionary, with
        // its first, since what follows may refer back past it.
        const bool first = block.m_bAfresh && out == block.m_pOut.get();
        *out++ = first ? 0x01 : 0x02;
        *out++ = static_cast<uint8_t>((n - 1) >> 8);
        *out++ = static_cast<uint8_t>(n - 1);
        std::memcpy(out, in, n);
        out += n;
        in += n;
        size -= n;
        m_nCompressed += n;
    }
    block.m_nOutSize = static_cast<size_t>(out - block.m_pOut.get());
    return 0;
}

int CLzma2BlockStream::Encode(CBlock& block, lzma_stream& stream, const uint8_t* in, size_t size, size_t history)
{
    // A dictionary larger than the data holds nothing more and only costs memory.
    lzma_options_lzma options = Lzma2RunOptions(m_options, in, size);
    options.dict_size = static_cast<uint32_t>(
        std::clamp<uint64_t>(uint64_t{history} + size, LZMA_DICT_SIZE_MIN, m_options.dict_size));
    // The data before goes in as a preset dictionary: the encoder refers back into it, and
    // its first chunk keeps the decoder's dictionary instead of resetting it.
    if (history > 0) {
        options.preset_dict = in - history;
        options.preset_dict_size = static_cast<uint32_t>(history);
    }
    block.m_nDictionary = std::max(block.m_nDictionary, options.dict_size);
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_ret rc = lzma_raw_encoder(&stream, filters);
    if (rc != LZMA_OK)
        return LzmaErrno(rc);
    // Text shrinks to well under half; what does not is grown into.
    if (!Reserve(block, size / 2 + 4096))
        return ENOMEM;
    size_t left = size;
    const size_t start = block.m_nOutSize;
    for (;;) {
        // The data goes in by steps, so that a stop does not wait for a whole block.
        if (stream.avail_in == 0 && left > 0) {
            const size_t step = std::min(left, kStopCheckBytes);
            stream.next_in = in;
            stream.avail_in = step;
            in += step;
            left -= step;
        }
        if (m_bStopping)
            return ECANCELED;
        if (block.m_nOutCapacity == block.m_nOutSize && !Reserve(block, block.m_nOutCapacity))
            return ENOMEM;
        stream.next_out = block.m_pOut.get() + block.m_nOutSize;
        stream.avail_out = block.m_nOutCapacity - block.m_nOutSize;
        const size_t availIn = stream.avail_in;
        const size_t availOut = stream.avail_out;
        rc = lzma_code(&stream, left == 0 ? LZMA_FINISH : LZMA_RUN);
        m_nCompressed += availIn - stream.avail_in;
        block.m_nOutSize += availOut - stream.avail_out;
        // What the encoder has taken is in its own dictionary now.
        Release(block, static_cast<size_t>(stream.next_in - block.m_arrIn.data()));
        if (rc == LZMA_STREAM_END)
            break;
        if (rc != LZMA_OK)
            return LzmaErrno(rc);
    }
    // The last byte is the encoder's end marker; the stream's own closes all blocks.
    if (block.m_nOutSize > start)
        --block.m_nOutSize;
    return 0;
}

void CLzma2BlockStream::Compress(CBlock& block)
{
    block.m_nOutSize = 0;
    block.m_nDictionary = 0;
    block.m_nReleased = 0;
    // The block's own data follows the history it carries.
    const uint8_t* in = block.m_arrIn.data() + block.m_nHistory;
    const size_t size = block.m_arrIn.size() - block.m_nHistory;
    // Runs of pieces that look like noise are stored: LZMA spends as long on data it
    // cannot shrink as on text, for nothing. A short run is not worth the fresh encoder
    // that follows it, and is compressed with its neighbours.
    const size_t pieces = (size + kStoredChunk - 1) / kStoredChunk;
    std::vector<bool> stored(pieces);
    for (size_t i = 0; i < pieces; ++i)
        stored[i] = LooksLikeNoise(in + i * kStoredChunk, std::min(kStoredChunk, size - i * kStoredChunk));
    for (size_t i = 0; i < pieces;) {
        size_t end = i;
        while (end < pieces && stored[end] == stored[i])
            ++end;
        if (stored[i] && end - i < kMinStoredPieces)
            std::fill(stored.begin() + static_cast<ptrdiff_t>(i), stored.begin() + static_cast<ptrdiff_t>(end), false);
        i = end;
    }
    lzma_stream stream = LZMA_STREAM_INIT;
    int error = 0;
    try {
        for (size_t i = 0; i < pieces && !error;) {
            size_t end = i;
            while (end < pieces && stored[end] == stored[i])
                ++end;
            const size_t from = i * kStoredChunk;
            const size_t length = std::min(size, end * kStoredChunk) - from;
            const size_t history = std::min(block.m_nHistory + from, m_nHistory);
            error = stored[i] ? Store(block, in + from, length) : Encode(block, stream, in + from, length, history);
            Release(block, block.m_nHistory + from + length);
            i = end;
        }
    } catch (const std::bad_alloc&) {
        error = ENOMEM;
    }
    lzma_end(&stream);
    block.m_nError = error;
    if (error)
        block.m_nOutSize = 0;
}

int CLzma2BlockStream::Write(const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0 && !m_nError) {
        if (!m_pFilling) {
            if (m_arrFree.empty() && m_arrBlocks.size() >= m_nMaxBlocks) {
                bool taken = false;
                if (const int error = PutOldest(true, taken))
                    return error;
            }
            if (!m_arrFree.empty()) {
                m_pFilling = m_arrFree.back();
                m_arrFree.pop_back();
            } else {
                m_arrBlocks.push_back(std::make_unique<CBlock>());
                m_pFilling = m_arrBlocks.back().get();
            }
            std::vector<uint8_t>& in = m_pFilling->m_arrIn;
            in.clear();
            m_pFilling->m_bAfresh = m_nBlocksStarted++ % m_nResetEvery == 0;
            if (m_pFilling->m_bAfresh)
                m_arrHistory.clear();
            // Address space only: pages count once data reaches them.
            in.reserve(m_nHistory + m_nBlockSize);
            in.assign(m_arrHistory.begin(), m_arrHistory.end());
            m_pFilling->m_nHistory = m_arrHistory.size();
        }
        std::vector<uint8_t>& in = m_pFilling->m_arrIn;
        // Every block takes in as much, history or its own data: a block that starts afresh
        // holds more of its own, so that the threads' work stays even.
        const size_t n = std::min(size, m_nHistory + m_nBlockSize - in.size());
        in.insert(in.end(), bytes, bytes + n);
        bytes += n;
        size -= n;
        m_nUnpacked += n;
        if (in.size() == m_nHistory + m_nBlockSize)
            if (const int error = Submit())
                return error;
    }
    return m_nError;
}

int CLzma2BlockStream::Submit()
{
    CBlock* block = m_pFilling;
    m_pFilling = nullptr;
    // The next block's history: the end of this one, with the history it carries.
    const size_t keep = std::min(block->m_arrIn.size(), m_nHistory);
    m_arrHistory.assign(block->m_arrIn.end() - static_cast<ptrdiff_t>(keep), block->m_arrIn.end());
    block->m_bDone = false;
    block->m_nError = 0;
    m_arrSubmitted.push_back(block);
    m_pool.Run([this, block](int) {
        if (!m_bStopping)
            Compress(*block);
        else
            block->m_nError = ECANCELED;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            block->m_bDone = true;
        }
        m_cvDone.notify_all();
    });
    // Blocks already done go out now, so that their memory is free for the next ones.
    bool taken = true;
    while (taken && !m_nError)
        if (const int error = PutOldest(false, taken))
            return error;
    return m_nError;
}

int CLzma2BlockStream::PutOldest(bool wait, bool& taken)
{
    taken = false;
    if (m_arrSubmitted.empty())
        return m_nError;
    CBlock* block = m_arrSubmitted.front();
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!block->m_bDone && !wait)
                return m_nError;
            if (m_cvDone.wait_for(lock, kPollInterval, [block] { return block->m_bDone; }))
                break;
        }
        // Asked outside the lock: the host may take its time to answer.
        if (m_fnKeepGoing && !m_fnKeepGoing(Backlog()))
            return Fail(ECANCELED);
    }
    m_arrSubmitted.pop_front();
    m_arrFree.push_back(block);
    taken = true;
    if (m_nError)
        return m_nError;
    if (block->m_nError)
        return Fail(block->m_nError);
    // Here a block's data has reached the archive: the place to tell how far the work is,
    // and to stop it.
    if (const int error = m_sink.Put(block->m_pOut.get(), block->m_nOutSize))
        return Fail(error);
    m_nPacked += block->m_nOutSize;
    m_nDictionary = std::max(m_nDictionary, block->m_nDictionary);
    return 0;
}

int CLzma2BlockStream::Finish()
{
    if (m_nError)
        return m_nError;
    if (m_pFilling && m_pFilling->m_arrIn.size() > m_pFilling->m_nHistory) {
        if (const int error = Submit())
            return error;
    }
    while (!m_arrSubmitted.empty()) {
        bool taken = false;
        if (const int error = PutOldest(true, taken))
            return error;
    }
    static const uint8_t kEndMarker = 0x00;
    if (const int error = m_sink.Put(&kEndMarker, 1))
        return Fail(error);
    m_nPacked += 1;
    return 0;
}

} // namespace tsarc
