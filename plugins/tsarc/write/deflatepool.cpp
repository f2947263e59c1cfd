#include "plugins/tsarc/write/deflatepool.h"

#include "plugins/tsarc/report.h"
#include "plugins/tsarc/write/deflatescan.h"

#include <libdeflate.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace tsarc {

namespace {

constexpr size_t kBlockSize = 1 << 20;
// A block holds at most this many pieces, so that many empty files still make blocks of
// bounded size that move along.
constexpr size_t kMaxPieces = 4096;
// A stream that needs more than what is left in a block starts a new one, unless it is
// this long anyway.
constexpr size_t kMinRoom = 64 << 10;
// An empty stored block (the end of a sync flush) and the byte that may hold its header.
constexpr size_t kUnfinishBytes = 5;

// Makes a complete deflate stream of `size` bytes at `out` into one that the next piece of
// the same stream can follow: its final block loses the final flag, and an empty stored
// block after it (as a sync flush writes) brings the end to a byte boundary. `out` has room
// for kUnfinishBytes more. Returns the new size, or 0 when `out` is no deflate stream.
size_t Unfinish(unsigned char* out, size_t size)
{
    CDeflateLayout layout;
    if (!ScanDeflateStream(out, size, layout))
        return 0;
    out[layout.m_nLastBlock / 8] &= static_cast<unsigned char>(~(1u << (layout.m_nLastBlock % 8)));
    const uint64_t end = layout.m_nEnd;
    if (end % 8)
        out[end / 8] &= static_cast<unsigned char>((1u << (end % 8)) - 1);
    // The empty block's three header bits (not final, stored) are zeros from `end` on; its
    // length and the length's complement follow on the next byte boundary.
    const size_t headerEnd = static_cast<size_t>((end + 2) / 8);
    for (size_t i = static_cast<size_t>((end + 7) / 8); i <= headerEnd; ++i)
        out[i] = 0;
    static const unsigned char kEmptyStored[4] = {0x00, 0x00, 0xFF, 0xFF};
    std::memcpy(out + headerEnd + 1, kEmptyStored, sizeof kEmptyStored);
    return headerEnd + 1 + sizeof kEmptyStored;
}

} // namespace

// One worker's compressor.
class CDeflatePool::CDeflater
{
public:
    explicit CDeflater(int level) : m_compressor(libdeflate_alloc_compressor(level)) {}
    ~CDeflater()
    {
        if (m_compressor)
            libdeflate_free_compressor(m_compressor);
    }
    CDeflater(const CDeflater&) = delete;
    CDeflater& operator=(const CDeflater&) = delete;

    bool IsReady() const { return m_compressor != nullptr; }

    // Deflates every piece of `input` into `output`; 0 or an errno value.
    int Run(const unsigned char* input, std::vector<CDeflatePiece>& pieces,
            std::unique_ptr<unsigned char[]>& output, size_t& capacity);

private:
    struct libdeflate_compressor* m_compressor;
};

int CDeflatePool::CDeflater::Run(const unsigned char* input, std::vector<CDeflatePiece>& pieces,
                   std::unique_ptr<unsigned char[]>& output, size_t& capacity)
{
    size_t needed = 0;
    for (const CDeflatePiece& piece : pieces)
        if (!piece.m_bStored)
            needed += libdeflate_deflate_compress_bound(m_compressor, piece.m_nSize) + kUnfinishBytes;
    if (needed > capacity) {
        output.reset(new (std::nothrow) unsigned char[needed]);
        capacity = output ? needed : 0;
        if (!output)
            return ENOMEM;
    }
    size_t offset = 0;
    for (CDeflatePiece& piece : pieces) {
        const unsigned char* data = input + piece.m_nOffset;
        piece.m_nCrc = libdeflate_crc32(0, data, piece.m_nSize);
        if (piece.m_bStored)
            continue;
        unsigned char* out = output.get() + offset;
        const size_t bound = libdeflate_deflate_compress_bound(m_compressor, piece.m_nSize);
        size_t size = libdeflate_deflate_compress(m_compressor, data, piece.m_nSize, out, bound);
        if (size > 0 && !piece.m_bLast)
            size = Unfinish(out, size);
        if (size == 0)
            return kDeflateCheckFailed;
        if (piece.m_bMayStore && piece.m_bFirst && piece.m_bLast && size >= piece.m_nSize) {
            piece.m_bStored = true;
            continue;
        }
        piece.m_nOutOffset = offset;
        piece.m_nOutSize = size;
        offset += size;
    }
    return 0;
}

std::string DeflateFailureText(int error)
{
    return error == kDeflateCheckFailed ? "a deflated block came out damaged" : ErrnoText(error);
}

struct CDeflatePool::CBlock
{
    std::unique_ptr<unsigned char[]> m_input;
    size_t m_nUsed = 0;
    std::vector<CDeflatePiece> m_arrPieces;
    std::unique_ptr<unsigned char[]> m_output;
    size_t m_nOutputCapacity = 0;
    // Under the pool's mutex:
    bool m_bDone = false;
    int m_nError = 0;
};

CDeflatePool::CDeflatePool(CDeflateSink& sink, int level, int threads)
    : m_sink(sink), m_nLevel(level), m_nThreads(std::max(threads, 1)),
      m_nMaxBlocks(2 * static_cast<size_t>(m_nThreads) + 2)
{
}

CDeflatePool::~CDeflatePool()
{
    Stop();
}

int CDeflatePool::Start()
{
    if (const int error = m_pool.Start(m_nThreads))
        return error;
    // Fewer workers than asked only cost speed.
    m_arrDeflaters.resize(static_cast<size_t>(m_pool.Threads()));
    return 0;
}

void CDeflatePool::Stop()
{
    m_pool.Stop();
    if (!m_nError)
        m_nError = ECANCELED;
}

void CDeflatePool::Deflate(int worker, CBlock& block)
{
    // Made on the worker's first block and kept for the next ones.
    std::unique_ptr<CDeflater>& deflater = m_arrDeflaters[static_cast<size_t>(worker)];
    if (!deflater)
        deflater.reset(new (std::nothrow) CDeflater(m_nLevel));
    int error = ENOMEM;
    if (deflater && deflater->IsReady()) {
        try {
            error = deflater->Run(block.m_input.get(), block.m_arrPieces, block.m_output, block.m_nOutputCapacity);
        } catch (const std::bad_alloc&) {
            error = ENOMEM;
        }
    }
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        block.m_nError = error;
        block.m_bDone = true;
    }
    m_cvDone.notify_all();
}

int CDeflatePool::Fail(int error)
{
    if (!m_nError)
        m_nError = error;
    return m_nError;
}

int CDeflatePool::BeginStream(uint64_t stream, bool stored, uint64_t sizeHint, bool mayStore)
{
    if (m_nError)
        return m_nError;
    if (m_pFilling) {
        const size_t room = kBlockSize - m_pFilling->m_nUsed;
        if (m_pFilling->m_arrPieces.size() >= kMaxPieces || room < std::min<uint64_t>(sizeHint, kMinRoom))
            if (const int error = Submit())
                return error;
    }
    if (!m_pFilling)
        if (const int error = NewBlock())
            return error;
    CDeflatePiece piece;
    piece.m_nStream = stream;
    piece.m_nOffset = m_pFilling->m_nUsed;
    piece.m_bStored = stored;
    piece.m_bFirst = true;
    piece.m_bMayStore = mayStore && !stored;
    m_pFilling->m_arrPieces.push_back(piece);  // within the room reserved
    return 0;
}

int CDeflatePool::Write(const void* data, size_t size)
{
    if (m_nError)
        return m_nError;
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        if (m_pFilling->m_nUsed == kBlockSize) {
            // The stream goes on in a new block, as a piece of its own.
            const CDeflatePiece previous = m_pFilling->m_arrPieces.back();
            if (const int error = Submit())
                return error;
            if (const int error = NewBlock())
                return error;
            CDeflatePiece piece;
            piece.m_nStream = previous.m_nStream;
            piece.m_bStored = previous.m_bStored;
            m_pFilling->m_arrPieces.push_back(piece);
        }
        const size_t n = std::min(size, kBlockSize - m_pFilling->m_nUsed);
        std::memcpy(m_pFilling->m_input.get() + m_pFilling->m_nUsed, bytes, n);
        m_pFilling->m_nUsed += n;
        m_pFilling->m_arrPieces.back().m_nSize += n;
        bytes += n;
        size -= n;
    }
    return 0;
}

int CDeflatePool::EndStream()
{
    if (m_nError)
        return m_nError;
    m_pFilling->m_arrPieces.back().m_bLast = true;
    return 0;
}

int CDeflatePool::Finish()
{
    if (m_nError)
        return m_nError;
    if (m_pFilling && !m_pFilling->m_arrPieces.empty())
        if (const int error = Submit())
            return error;
    while (!m_arrSubmitted.empty()) {
        bool taken = false;
        if (const int error = TakeOldest(true, taken))
            return error;
    }
    return 0;
}

int CDeflatePool::NewBlock()
{
    if (m_arrFree.empty() && m_arrBlocks.size() < m_nMaxBlocks) {
        std::unique_ptr<CBlock> block(new (std::nothrow) CBlock);
        if (block)
            block->m_input.reset(new (std::nothrow) unsigned char[kBlockSize]);
        if (!block || !block->m_input)
            return Fail(ENOMEM);
        try {
            block->m_arrPieces.reserve(kMaxPieces);
            m_arrBlocks.push_back(std::move(block));
            m_arrFree.reserve(m_nMaxBlocks);
            m_arrFree.push_back(m_arrBlocks.back().get());
        } catch (const std::bad_alloc&) {
            return Fail(ENOMEM);
        }
    }
    while (m_arrFree.empty()) {
        bool taken = false;
        if (const int error = TakeOldest(true, taken))
            return error;
    }
    m_pFilling = m_arrFree.back();
    m_arrFree.pop_back();
    m_pFilling->m_nUsed = 0;
    m_pFilling->m_arrPieces.clear();
    m_pFilling->m_bDone = false;
    m_pFilling->m_nError = 0;
    return 0;
}

int CDeflatePool::Submit()
{
    CBlock* block = m_pFilling;
    m_pFilling = nullptr;
    m_pool.Run([this, block](int worker) { Deflate(worker, *block); });
    m_arrSubmitted.push_back(block);
    // What is done already is written now, so that output keeps pace with the workers.
    for (bool taken = true; taken && !m_arrSubmitted.empty();)
        if (const int error = TakeOldest(false, taken))
            return error;
    return 0;
}

int CDeflatePool::TakeOldest(bool wait, bool& taken)
{
    CBlock* block = m_arrSubmitted.front();
    int error;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!block->m_bDone && !wait) {
            taken = false;
            return 0;
        }
        m_cvDone.wait(lock, [block] { return block->m_bDone; });
        error = block->m_nError;
    }
    taken = true;
    if (error)
        return Fail(error);
    for (const CDeflatePiece& piece : block->m_arrPieces) {
        const unsigned char* data = piece.m_bStored ? block->m_input.get() + piece.m_nOffset
                                                    : block->m_output.get() + piece.m_nOutOffset;
        const size_t size = piece.m_bStored ? piece.m_nSize : piece.m_nOutSize;
        if (const int sinkError = m_sink.TakePiece(piece, data, size))
            return Fail(sinkError);
    }
    m_arrSubmitted.pop_front();
    m_arrFree.push_back(block);
    return 0;
}

} // namespace tsarc
