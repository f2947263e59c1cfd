#include "plugins/tsarc/verify/parallelinflate.h"

#include "plugins/tsarc/handles.h"
#include "plugins/tsarc/report.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace tsarc {

namespace {

constexpr size_t kOutputBlock = 64 << 10;
constexpr size_t kInputBlock = 64 << 10;
// The length and its complement of an empty stored block.
constexpr unsigned char kStoredEnd[4] = {0x00, 0x00, 0xFF, 0xFF};
// What each worker may hold inflated ahead of the data being handed on: about half a
// cut's data at the ratios text deflates by. More keeps no more workers busy (the data
// is handed on as fast as they inflate it) but takes memory the writer never took.
constexpr size_t kHeldPerWorker = 1 << 20;
// Streams added are handed to the workers once this many wait, or this much data.
constexpr size_t kBatchStreams = 64;
constexpr uint64_t kBatchBytes = 512 << 10;
// The reader waiting for the cut it hands on is woken once it holds this many blocks.
constexpr size_t kWakeBlocks = 8;

// What a piece of the zip and gzip writers gives (1 MiB), with room to spare.
constexpr size_t kLargeOutput = (1 << 20) + (16 << 10);
// Pieces are inflated where there are at most this many workers. With more, zlib's
// small blocks hand on as much (the reader hashes only so fast), in less memory.
constexpr size_t kMostPieceWorkers = 8;
// A piece whose data may be this many times its size starts in a small buffer.
constexpr size_t kSmallRatio = 8;
// Each worker reads a cut into a buffer of this many bytes (a stretch with none of the
// writers' pieces starting in it adds to the cut before): longer cuts are zlib's.
constexpr size_t kPieceInput = 1 << 20;
// How many empty stored blocks' bytes a piece may hold in its data before its cut is
// left to zlib.
constexpr int kPieceTries = 4;
// A final stored block of eight bytes chosen to hold no stored block's length and its
// complement: what follows a piece to show that it ends between two blocks.
constexpr unsigned char kProof[] = {0x01, 0x08, 0x00, 0xF7, 0xFF, 0x5A, 0xC3, 0x96, 0x3C, 0xE1, 0x78, 0x2D, 0xB4};
constexpr size_t kProofData = 8;

bool LargePiece(uint64_t size)
{
    return size * kSmallRatio + kProofData > kOutputBlock;
}

void MakeBuffers(std::vector<std::unique_ptr<unsigned char[]>>& free, size_t size, size_t needed, size_t& made)
{
    for (; made < needed; ++made) {
        std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[size]);
        if (!buffer)
            break;
        free.push_back(std::move(buffer));
    }
}

} // namespace

class CParallelInflate::CInflater
{
public:
    CInflater() : m_input(new (std::nothrow) unsigned char[kInputBlock])
    {
        std::memset(&m_stream, 0, sizeof m_stream);
        m_bReady = m_input && inflateInit2(&m_stream, -MAX_WBITS) == Z_OK;
    }
    ~CInflater()
    {
        if (m_bReady)
            inflateEnd(&m_stream);
        if (m_pPieces)
            libdeflate_free_decompressor(m_pPieces);
    }
    CInflater(const CInflater&) = delete;
    CInflater& operator=(const CInflater&) = delete;

    bool IsReady() const { return m_bReady; }
    // What is left of the output room Run was given.
    size_t Room() const { return m_stream.avail_out; }
    // A new stream from `at`, with an empty window.
    void Restart(int64_t at)
    {
        inflateReset(&m_stream);
        m_stream.avail_in = 0;
        m_nAt = at;
        m_bCalled = false;
    }
    // Inflates into `out` (`room` bytes) from what is left before `end` until `out` is
    // full, the final block ends or the input does: the zlib result, Z_ERRNO when the
    // file cannot be read.
    int Run(int fd, int64_t end, unsigned char* out, size_t room)
    {
        m_stream.next_out = out;
        m_stream.avail_out = static_cast<uInt>(room);
        for (;;) {
            if (m_stream.avail_in == 0 && m_nAt < end) {
                const size_t n = static_cast<size_t>(std::min<int64_t>(kInputBlock, end - m_nAt));
                if (!ReadFullyAt(fd, m_nAt, m_input.get(), n))
                    return Z_ERRNO;
                m_nAt += static_cast<int64_t>(n);
                m_stream.next_in = m_input.get();
                m_stream.avail_in = static_cast<uInt>(n);
            }
            // At a block's start with nothing more to read, nothing is pending either; a
            // call now would only leave that state, which AtCleanBlockStart reads.
            if (m_bCalled && AllTaken(end) && (m_stream.data_type & 128))
                return Z_BUF_ERROR;
            m_bCalled = true;
            const int rc = inflate(&m_stream, Z_NO_FLUSH);
            if (rc == Z_STREAM_END || m_stream.avail_out == 0)
                return rc;
            if (rc != Z_OK && rc != Z_BUF_ERROR)
                return rc;
            if (m_stream.avail_in == 0 && m_nAt == end)
                return Z_BUF_ERROR;
        }
    }
    // Every byte before `end` is taken.
    bool AllTaken(int64_t end) const { return m_stream.avail_in == 0 && m_nAt == end; }
    // Between two blocks, on a byte boundary, before the final block: zlib waits for a
    // block's header with no bits held.
    bool AtCleanBlockStart() const { return m_stream.data_type == 128; }

    static constexpr size_t kNoRoom = SIZE_MAX;
    static constexpr size_t kNotAPiece = SIZE_MAX - 1;
    // Ready to inflate pieces from `input` (kPieceInput bytes), unless it has a buffer of
    // its own already; false without memory.
    bool TakePieceInput(std::unique_ptr<unsigned char[]>& input)
    {
        if (!m_pieceInput)
            m_pieceInput = std::move(input);
        if (!m_pPieces)
            m_pPieces = libdeflate_alloc_decompressor();
        return m_pieceInput && m_pPieces;
    }
    bool HasPieceInput() const { return m_pieceInput != nullptr; }
    unsigned char* PieceInput() { return m_pieceInput.get(); }
    // Inflates the piece [from, end) of what PieceInput holds into `out` in one call: the
    // size of its data; kNoRoom when it needs more than `room`; kNotAPiece when it is not
    // a whole stream (`final`) or a stream that ends between two blocks at `end`.
    size_t InflatePiece(size_t from, size_t end, bool final, unsigned char* out, size_t room)
    {
        unsigned char* piece = m_pieceInput.get() + from;
        size_t length = end - from;
        unsigned char saved[sizeof kProof];
        if (!final) {
            std::memcpy(saved, piece + length, sizeof kProof);
            std::memcpy(piece + length, kProof, sizeof kProof);
            length += sizeof kProof;
        }
        size_t taken = 0;
        size_t given = 0;
        const libdeflate_result rc = libdeflate_deflate_decompress_ex(m_pPieces, piece, length, out, room, &taken, &given);
        if (!final)
            std::memcpy(piece + end - from, saved, sizeof kProof);
        if (rc == LIBDEFLATE_INSUFFICIENT_SPACE)
            return kNoRoom;
        if (rc != LIBDEFLATE_SUCCESS || taken != length)
            return kNotAPiece;
        if (final)
            return given;
        const unsigned char* proof = kProof + sizeof kProof - kProofData;
        if (given < kProofData || std::memcmp(out + given - kProofData, proof, kProofData) != 0)
            return kNotAPiece;
        return given - kProofData;
    }

    std::string Failure(int rc) const
    {
        if (rc == Z_ERRNO)
            return "cannot read the new archive";
        if (rc == Z_MEM_ERROR)
            return ErrnoText(ENOMEM);
        return m_stream.msg ? std::string("damaged deflate data: ") + m_stream.msg : "damaged deflate data";
    }

private:
    z_stream m_stream;
    std::unique_ptr<unsigned char[]> m_input;
    int64_t m_nAt = 0;
    bool m_bReady = false;
    bool m_bCalled = false;  // since Restart
    struct libdeflate_decompressor* m_pPieces = nullptr;
    std::unique_ptr<unsigned char[]> m_pieceInput;  // of kPieceInput bytes
};

CParallelInflate::CParallelInflate(int fd, int threads, size_t keep) : m_fd(fd), m_nKeep(keep)
{
    const int count = threads > 0 ? std::min(threads, AvailableCores()) : AvailableCores();
    // Without workers, the reading thread inflates it all.
    if (m_pool.Start(count) == 0)
        m_nWorkers = static_cast<size_t>(m_pool.Threads());
    m_nBudget = kHeldPerWorker * std::max<size_t>(1, m_nWorkers);
    // Each worker filling a large buffer and one more waiting to be handed on.
    m_bPieces = m_nWorkers > 0 && m_nWorkers <= kMostPieceWorkers;
    m_nLargeBudget = (m_nWorkers + 1) * kLargeOutput;
    m_bInOrder = m_nWorkers == 0;
    for (size_t i = 0; i < m_nWorkers; ++i)
        m_pool.Run([this](int) { Work(); });
}

CParallelInflate::~CParallelInflate()
{
    {
        const std::lock_guard lock(m_mutex);
        m_bStop = true;
    }
    m_cvWorkers.notify_all();
    m_pool.Stop();
}

void CParallelInflate::Add(int64_t offset, uint64_t size)
{
    CStream stream;
    stream.m_nStart = offset;
    stream.m_nEnd = offset + static_cast<int64_t>(size);
    stream.m_nCuts = static_cast<size_t>(std::max<uint64_t>(1, (size + kStretch - 1) / kStretch));
    m_arrWaiting.push_back(stream);
    m_nWaitingBytes += size;
    // Small streams go to the workers a few at a time, each batch under one lock.
    if (m_arrWaiting.size() >= kBatchStreams || m_nWaitingBytes >= kBatchBytes)
        Publish();
}

void CParallelInflate::Publish()
{
    if (m_arrWaiting.empty())
        return;
    size_t cuts = 0;
    {
        const std::lock_guard lock(m_mutex);
        if (m_arrStreams.empty())
            m_nProvedAt = m_arrWaiting.front().m_nStart;
        bool large = false;
        bool small = false;
        for (CStream& stream : m_arrWaiting) {
            (LargePiece(static_cast<uint64_t>(stream.m_nEnd - stream.m_nStart)) ? large : small) = true;
            stream.m_nFirstCut = m_arrCuts.size();
            m_arrStreams.push_back(stream);
            if (m_nWorkers == 0)
                continue;
            for (size_t i = 0; i < stream.m_nCuts; ++i) {
                m_arrCuts.emplace_back();
                m_arrCuts.back().m_nStream = m_arrStreams.size() - 1;
                m_arrCuts.back().m_nIndex = i;
            }
            cuts += stream.m_nCuts;
        }
        // The buffers are made here, on the thread the writer ran on, where its memory
        // went free, rather than by the workers: enough for what may be held, what each
        // worker fills, what is kept and what is handed on, of the size the streams need.
        if (small || !m_bPieces)
            MakeBuffers(m_arrFree, kOutputBlock, (m_nBudget + m_nKeep) / kOutputBlock + 2 * m_nWorkers + 2, m_nBuffers);
        if (large && m_bPieces) {
            MakeBuffers(m_arrFreeLarge, kLargeOutput, (m_nLargeBudget + m_nKeep) / kLargeOutput + 2, m_nLargeBuffers);
            MakeBuffers(m_arrFreeInput, kPieceInput, m_nWorkers, m_nInputBuffers);
        }
    }
    m_arrWaiting.clear();
    m_nWaitingBytes = 0;
    if (cuts >= m_nWorkers)
        m_cvWorkers.notify_all();
    else
        for (size_t i = 0; i < cuts; ++i)
            m_cvWorkers.notify_one();
}

std::unique_ptr<unsigned char[]> CParallelInflate::TakeBuffer()
{
    {
        const std::lock_guard lock(m_mutex);
        if (!m_arrFree.empty()) {
            std::unique_ptr<unsigned char[]> buffer = std::move(m_arrFree.back());
            m_arrFree.pop_back();
            return buffer;
        }
    }
    return std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[kOutputBlock]);
}

void CParallelInflate::Work()
{
    auto inflater = std::unique_ptr<CInflater>(new (std::nothrow) CInflater);
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_cvWorkers.wait(lock, [&] {
            // Room is waited for within the cut, where the data handed on wakes it.
            return m_bStop || m_nNextCut < m_arrCuts.size();
        });
        if (m_bStop)
            break;
        const size_t index = m_nNextCut++;
        CCut& cut = m_arrCuts[index];
        if (cut.m_bDropped || !inflater || !inflater->IsReady()) {
            // Without an inflater the reading thread inflates the stream, or says why it cannot.
            cut.m_bFailed = cut.m_bDone = true;
            if (index == m_nCurrent)
                m_cvReader.notify_one();
            continue;
        }
        const CStream stream = m_arrStreams[cut.m_nStream];
        lock.unlock();
        InflateCut(*inflater, cut, index, stream);
        lock.lock();
    }
}

int64_t CParallelInflate::CutStart(const CStream& stream, size_t index) const
{
    if (index == 0)
        return stream.m_nStart;
    const int64_t from = stream.m_nStart + static_cast<int64_t>(index * kStretch);
    const int64_t stretchEnd = std::min<int64_t>(stream.m_nEnd, from + static_cast<int64_t>(kStretch));
    unsigned char buffer[16384 + sizeof kStoredEnd];
    for (int64_t at = from; at < stretchEnd;) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(sizeof buffer, stream.m_nEnd - at));
        if (!ReadFullyAt(m_fd, at, buffer, n))
            return -2;
        const void* found = memmem(buffer, n, kStoredEnd, sizeof kStoredEnd);
        if (found) {
            const int64_t marker = at + (static_cast<const unsigned char*>(found) - buffer);
            return marker < stretchEnd ? marker + static_cast<int64_t>(sizeof kStoredEnd) : -1;
        }
        if (at + static_cast<int64_t>(n) >= stream.m_nEnd)
            break;
        at += static_cast<int64_t>(n - (sizeof kStoredEnd - 1));
    }
    return -1;
}

void CParallelInflate::InflateCut(CInflater& inflater, CCut& cut, size_t index, const CStream& stream)
{
    const int64_t from = CutStart(stream, cut.m_nIndex);
    int64_t to = stream.m_nEnd;
    bool failed = from == -2;
    for (size_t next = cut.m_nIndex + 1; from >= 0 && next < stream.m_nCuts && !m_bStop; ++next) {
        const int64_t start = CutStart(stream, next);
        failed = start == -2;
        if (start != -1) {
            to = start;
            break;
        }
    }
    bool clean = false;
    bool ended = false;
    uint64_t handed = 0;  // by the pieces, for zlib to pass over
    bool streaming = from >= 0 && !failed;
    if (streaming && m_bPieces && static_cast<uint64_t>(to - from) + sizeof kProof <= kPieceInput) {
        const EPieces pieces = InflatePieces(inflater, cut, index, stream, from, to, handed);
        if (pieces != EPieces::Left) {
            streaming = false;
            failed = pieces == EPieces::Failed;
            clean = !failed && to != stream.m_nEnd;
            ended = !failed && to == stream.m_nEnd;
        }
    }
    if (streaming) {
        inflater.Restart(from);
        for (;;) {
            COutput output;
            {
                // Ahead of the data being handed on, a worker holds no more than its share.
                std::unique_lock lock(m_mutex);
                ++m_nWaiting;
                cut.m_bWaiting = true;
                m_cvWorkers.wait(lock, [&] {
                    return m_bStop || cut.m_bDropped || index == m_nCurrent || m_nHeld < m_nBudget;
                });
                cut.m_bWaiting = false;
                --m_nWaiting;
                if (m_bStop || cut.m_bDropped) {
                    failed = true;
                    break;
                }
                if (!m_arrFree.empty()) {
                    output.m_data = std::move(m_arrFree.back());
                    m_arrFree.pop_back();
                }
            }
            if (!output.m_data)
                output.m_data.reset(new (std::nothrow) unsigned char[kOutputBlock]);
            if (!output.m_data) {
                failed = true;
                break;
            }
            output.m_nCapacity = kOutputBlock;
            const int rc = inflater.Run(m_fd, to, output.m_data.get(), kOutputBlock);
            output.m_nSize = kOutputBlock - inflater.Room();
            if (handed > 0) {
                const size_t skip = static_cast<size_t>(std::min<uint64_t>(handed, output.m_nSize));
                output.m_nSize -= skip;
                std::memmove(output.m_data.get(), output.m_data.get() + skip, output.m_nSize);
                handed -= skip;
            }
            output.m_nCrc = static_cast<uint32_t>(libdeflate_crc32(0, output.m_data.get(), output.m_nSize));
            std::unique_lock lock(m_mutex);
            // Where it starts is set before any of its data is there.
            cut.m_nFrom = from;
            cut.m_nTo = to;
            if (output.m_nSize > 0 && !cut.m_bDropped) {
                m_nHeld += kOutputBlock;
                cut.m_arrOutput.push_back(std::move(output));
                // The reader hashes a block far faster than it is inflated: woken for a
                // few at a time, it sleeps through most of them.
                if (index == m_nCurrent && cut.m_arrOutput.size() >= kWakeBlocks)
                    m_cvReader.notify_one();
            } else {
                Recycle(output);
            }
            if (rc == Z_STREAM_END) {
                ended = inflater.AllTaken(to);
                break;
            }
            if (inflater.Room() > 0) {
                failed = rc != Z_BUF_ERROR || !inflater.AllTaken(to);
                clean = !failed && inflater.AtCleanBlockStart();
                break;
            }
        }
    }
    const std::lock_guard lock(m_mutex);
    cut.m_nFrom = from;
    cut.m_nTo = to;
    cut.m_bEmpty = from == -1;
    cut.m_bFailed = failed;
    cut.m_bClean = clean;
    cut.m_bEnded = ended;
    cut.m_bDone = true;
    if (index == m_nCurrent)
        m_cvReader.notify_one();
}

CParallelInflate::EPieces CParallelInflate::InflatePieces(CInflater& inflater, CCut& cut, size_t index,
                                                          const CStream& stream, int64_t from, int64_t to,
                                                          uint64_t& handed)
{
    const size_t size = static_cast<size_t>(to - from);
    if (!inflater.HasPieceInput()) {
        std::unique_ptr<unsigned char[]> buffer;
        {
            const std::lock_guard lock(m_mutex);
            if (!m_arrFreeInput.empty()) {
                buffer = std::move(m_arrFreeInput.back());
                m_arrFreeInput.pop_back();
            }
        }
        if (!buffer)
            buffer.reset(new (std::nothrow) unsigned char[kPieceInput]);
        if (!inflater.TakePieceInput(buffer))
            return EPieces::Left;
    }
    unsigned char* input = inflater.PieceInput();
    if (!ReadFullyAt(m_fd, from, input, size))
        return EPieces::Failed;
    const auto pieceEnd = [&](size_t at) {
        const void* found = memmem(input + at, size - at, kStoredEnd, sizeof kStoredEnd);
        return found ? static_cast<size_t>(static_cast<const unsigned char*>(found) - input) + sizeof kStoredEnd : size;
    };
    for (size_t at = 0; at < size;) {
        size_t end = pieceEnd(at);
        for (int tries = 1;; ++tries) {
            const bool final = end == size && to == stream.m_nEnd;
            size_t room = LargePiece(end - at) ? kLargeOutput : kOutputBlock;
            COutput output;
            size_t given = 0;
            for (;;) {
                if (!TakeOutput(cut, index, room, output))
                    return EPieces::Failed;
                given = inflater.InflatePiece(at, end, final, output.m_data.get(), room);
                if (given != CInflater::kNoRoom || room == kLargeOutput)
                    break;
                GiveBack(output);
                room = kLargeOutput;
            }
            if (given == CInflater::kNoRoom || given == CInflater::kNotAPiece) {
                GiveBack(output);
                // Those four bytes were a piece's data, or the stream is not in pieces.
                if (given == CInflater::kNoRoom || end == size || tries == kPieceTries)
                    return EPieces::Left;
                end = pieceEnd(end);
                continue;
            }
            output.m_nSize = given;
            output.m_nCrc = static_cast<uint32_t>(libdeflate_crc32(0, output.m_data.get(), given));
            const std::lock_guard lock(m_mutex);
            // Where it starts is set before any of its data is there.
            cut.m_nFrom = from;
            cut.m_nTo = to;
            if (given > 0 && !cut.m_bDropped) {
                cut.m_arrOutput.push_back(std::move(output));
                if (index == m_nCurrent)
                    m_cvReader.notify_one();
            } else {
                m_nHeld -= output.m_nCapacity;
                Recycle(output);
            }
            handed += given;
            break;
        }
        at = end;
    }
    return EPieces::Done;
}

bool CParallelInflate::TakeOutput(CCut& cut, size_t index, size_t capacity, COutput& output)
{
    std::unique_lock lock(m_mutex);
    ++m_nWaiting;
    cut.m_bWaiting = true;
    m_cvWorkers.wait(lock, [&] {
        return m_bStop || cut.m_bDropped || index == m_nCurrent
            || m_nHeld + capacity <= (capacity == kOutputBlock ? m_nBudget : m_nLargeBudget);
    });
    cut.m_bWaiting = false;
    --m_nWaiting;
    if (m_bStop || cut.m_bDropped)
        return false;
    m_nHeld += capacity;
    auto& free = capacity == kOutputBlock ? m_arrFree : m_arrFreeLarge;
    if (!free.empty()) {
        output.m_data = std::move(free.back());
        free.pop_back();
    }
    lock.unlock();
    if (!output.m_data)
        output.m_data.reset(new (std::nothrow) unsigned char[capacity]);
    output.m_nCapacity = capacity;
    if (output.m_data)
        return true;
    lock.lock();
    m_nHeld -= capacity;
    return false;
}

void CParallelInflate::GiveBack(COutput& output)
{
    const std::lock_guard lock(m_mutex);
    m_nHeld -= output.m_nCapacity;
    Recycle(output);
    if (m_nWaiting > 0)
        m_cvWorkers.notify_all();
}

void CParallelInflate::Recycle(COutput& output)
{
    if (output.m_data)
        (output.m_nCapacity == kOutputBlock ? m_arrFree : m_arrFreeLarge).push_back(std::move(output.m_data));
}

void CParallelInflate::Hand(COutput& output, size_t skip, const unsigned char*& data, size_t& size)
{
    if (skip > 0) {
        output.m_nSize -= skip;
        std::memmove(output.m_data.get(), output.m_data.get() + skip, output.m_nSize);
    }
    data = output.m_data.get();
    size = output.m_nSize;
    m_nTotal += size;
    m_arrRecent.push_back(std::move(output));
    // Those before the last that `keep` does not reach are free again.
    uint64_t after = m_nTotal - m_nRecentStart - m_arrRecent.front().m_nSize;
    if (m_arrRecent.size() < 2 || after < m_nKeep)
        return;
    const std::lock_guard lock(m_mutex);
    while (m_arrRecent.size() > 1 && after >= m_nKeep) {
        m_nRecentStart += m_arrRecent.front().m_nSize;
        Recycle(m_arrRecent.front());
        m_arrRecent.pop_front();
        after -= m_arrRecent.front().m_nSize;
    }
}

bool CParallelInflate::ReadRecent(uint64_t offset, void* data, size_t size) const
{
    if (offset < m_nRecentStart || offset + size > m_nTotal)
        return false;
    auto* out = static_cast<unsigned char*>(data);
    uint64_t at = offset - m_nRecentStart;
    for (const COutput& output : m_arrRecent) {
        if (size == 0)
            break;
        if (at >= output.m_nSize) {
            at -= output.m_nSize;
            continue;
        }
        const size_t n = std::min<uint64_t>(size, output.m_nSize - at);
        std::memcpy(out, output.m_data.get() + at, n);
        out += n;
        size -= n;
        at = 0;
    }
    return size == 0;
}

void CParallelInflate::NotifyCurrent()
{
    // Under the mutex. Its worker may wait for room, which it needs no more; or it may not
    // be taken yet, which needs no room.
    if (m_nCurrent < m_arrCuts.size() && (m_arrCuts[m_nCurrent].m_bWaiting || m_nNextCut <= m_nCurrent))
        m_cvWorkers.notify_all();
}

void CParallelInflate::DropCuts()
{
    // Under the mutex. Workers are woken only for the room freed or a cut they wait in:
    // a stream that ended well has nothing of either.
    const CStream& stream = m_arrStreams[m_nStream];
    bool wake = false;
    for (size_t index = m_nCurrent; index < stream.m_nFirstCut + stream.m_nCuts && index < m_arrCuts.size(); ++index) {
        CCut& cut = m_arrCuts[index];
        cut.m_bDropped = true;
        wake = wake || cut.m_bWaiting || !cut.m_arrOutput.empty();
        for (COutput& output : cut.m_arrOutput) {
            m_nHeld -= output.m_nCapacity;
            Recycle(output);
        }
        cut.m_arrOutput.clear();
    }
    if (wake)
        m_cvWorkers.notify_all();
}

void CParallelInflate::NextStream()
{
    m_bStreamOver = false;
    const std::lock_guard lock(m_mutex);
    for (COutput& output : m_arrRecent)
        Recycle(output);
    m_arrRecent.clear();
    m_nRecentStart = 0;
    m_nCrc = 0;
    m_nTotal = 0;
    m_bInOrder = m_nWorkers == 0;
    m_bInOrderStarted = false;
    m_bInOrderEnded = false;
    m_nPassOver = 0;
    if (m_nStream >= m_arrStreams.size())
        return;
    if (m_nWorkers > 0) {
        DropCuts();
        const CStream& left = m_arrStreams[m_nStream];
        m_nCurrent = left.m_nFirstCut + left.m_nCuts;
        NotifyCurrent();
    }
    ++m_nStream;
    if (m_nStream < m_arrStreams.size())
        m_nProvedAt = m_arrStreams[m_nStream].m_nStart;
}

int CParallelInflate::Next(const unsigned char*& data, size_t& size, std::string& error)
{
    Publish();
    if (m_bStreamOver)
        NextStream();
    std::unique_lock lock(m_mutex);
    if (m_nStream >= m_arrStreams.size()) {
        error = "no deflate stream";
        return -1;
    }
    const CStream stream = m_arrStreams[m_nStream];
    const size_t lastCut = stream.m_nFirstCut + stream.m_nCuts - 1;
    while (!m_bInOrder) {
        CCut& cut = m_arrCuts[m_nCurrent];
        if (!cut.m_arrOutput.empty()) {
            if (cut.m_nFrom != m_nProvedAt)
                break;
            COutput output = std::move(cut.m_arrOutput.front());
            cut.m_arrOutput.pop_front();
            const size_t held = m_nHeld;
            m_nHeld -= output.m_nCapacity;
            // Woken once a quarter of the budget is free, not for every small block.
            const size_t wake = m_nBudget * 3 / 4;
            if (m_nWaiting > 0 && ((held >= wake && m_nHeld < wake) || output.m_nCapacity > kOutputBlock))
                m_cvWorkers.notify_all();
            lock.unlock();
            // Most blocks are full: their CRC's shift is worked out once.
            static const uLong kFullBlock = crc32_combine_gen(static_cast<z_off_t>(kOutputBlock));
            m_nCrc = static_cast<uint32_t>(output.m_nSize == kOutputBlock
                                               ? crc32_combine_op(m_nCrc, output.m_nCrc, kFullBlock)
                                               : crc32_combine(m_nCrc, output.m_nCrc, static_cast<z_off_t>(output.m_nSize)));
            Hand(output, 0, data, size);
            return 1;
        }
        if (!cut.m_bDone) {
            m_cvReader.wait(lock);
            continue;
        }
        if (cut.m_bFailed)
            break;
        if (!cut.m_bEmpty) {
            if (cut.m_nFrom != m_nProvedAt)
                break;
            if (cut.m_nTo == stream.m_nEnd) {
                if (!cut.m_bEnded)
                    break;
                m_bStreamOver = true;
                return 0;
            }
            if (!cut.m_bClean)
                break;
            m_nProvedAt = cut.m_nTo;
        }
        // The last stretch holds the end of a cut, or starts one.
        if (m_nCurrent == lastCut)
            break;
        ++m_nCurrent;
        NotifyCurrent();
    }
    if (!m_bInOrder) {
        m_bInOrder = true;
        m_nPassOver = m_nTotal;
        DropCuts();
    }
    lock.unlock();
    if (!m_bInOrderStarted) {
        m_bInOrderStarted = true;
        if (!m_pInOrder)
            m_pInOrder.reset(new (std::nothrow) CInflater);
        if (m_pInOrder && m_pInOrder->IsReady())
            m_pInOrder->Restart(stream.m_nStart);
    }
    const int rc = NextInOrder(data, size, error);
    if (rc <= 0)
        m_bStreamOver = true;
    return rc;
}

int CParallelInflate::NextInOrder(const unsigned char*& data, size_t& size, std::string& error)
{
    if (!m_pInOrder || !m_pInOrder->IsReady()) {
        error = ErrnoText(ENOMEM);
        return -1;
    }
    const int64_t end = m_arrStreams[m_nStream].m_nEnd;
    for (;;) {
        if (m_bInOrderEnded)
            return 0;
        COutput output;
        output.m_data = TakeBuffer();
        output.m_nCapacity = kOutputBlock;
        if (!output.m_data) {
            error = ErrnoText(ENOMEM);
            return -1;
        }
        const int rc = m_pInOrder->Run(m_fd, end, output.m_data.get(), kOutputBlock);
        output.m_nSize = kOutputBlock - m_pInOrder->Room();
        if (rc == Z_STREAM_END) {
            if (!m_pInOrder->AllTaken(end)) {
                error = "its deflate data ends before its compressed size does";
                return -1;
            }
            m_bInOrderEnded = true;
        } else if (m_pInOrder->Room() > 0) {
            error = rc == Z_BUF_ERROR ? std::string("its deflate data is cut short") : m_pInOrder->Failure(rc);
            return -1;
        }
        const size_t skip = static_cast<size_t>(std::min<uint64_t>(m_nPassOver, output.m_nSize));
        m_nPassOver -= skip;
        if (output.m_nSize > skip) {
            m_nCrc = static_cast<uint32_t>(libdeflate_crc32(m_nCrc, output.m_data.get() + skip, output.m_nSize - skip));
            Hand(output, skip, data, size);
            return 1;
        }
        const std::lock_guard lock(m_mutex);
        Recycle(output);
    }
}

} // namespace tsarc
