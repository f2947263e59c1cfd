/*
 * Maps a 7z's entries to its folders, cuts the folders into LZMA2 blocks and lets pool workers
 * decode these in any order. Decoded blocks wait in a map until one worker at a time hashes them
 * in archive order, splitting the bytes at file boundaries. Each file's result is published under
 * the mutex, where Wait picks it up. Start must succeed before StartSevenZip, which fills the
 * layout and block list before any worker runs, since the workers read them unlocked.
 */
#include "plugins/tsarc/verify/paralleldata.h"

#include "plugins/tsarc/handles.h"
#include "plugins/tsarc/read/sevenzipnames.h"
#include "plugins/tsarc/verify/sevenzipblocks.h"

#include <algorithm>
#include <chrono>

namespace tsarc {

bool CParallelDataHash::Start(int fd, int threads)
{
    m_fd = fd;
    // More workers than cores gain nothing.
    const int count = threads > 0 ? std::min(threads, AvailableCores()) : AvailableCores();
    return m_pool.Start(count) == 0;
}

CParallelDataHash::CParallelDataHash() = default;

CParallelDataHash::~CParallelDataHash()
{
    // A worker may be asleep on m_cvWindow; Stop wakes it, so that the pool's threads can end.
    Stop();
}

bool CParallelDataHash::StartSevenZip()
{
    auto layout = std::make_unique<CSevenZipLayout>();
    const int fd = m_fd;
    if (!ReadSevenZipLayout([fd](int64_t offset, void* data, size_t size) { return ReadFullyAt(fd, offset, data, size); },
                            *layout))
        return false;
    // The files with data take the folders' streams in order.
    m_arrFolderEntries.assign(layout->m_arrFolders.size(), {});
    size_t folder = 0;
    // Entries without data take no stream. With data flags 1, 0, 1 and two folders of one stream
    // each, entry 0 goes to folder 0 and entry 2 to folder 1.
    for (size_t index = 0; index < layout->m_arrHasData.size(); ++index) {
        if (!layout->m_arrHasData[index])
            continue;
        // A loop, not a single step, so that folders holding no streams are passed over too.
        while (folder < m_arrFolderEntries.size()
               && m_arrFolderEntries[folder].size() == layout->m_arrFolders[folder].m_arrStreamSizes.size())
            ++folder;
        // More files have data than there are streams. The opposite, streams left over, shows
        // below as a folder with fewer entries than sizes.
        if (folder == m_arrFolderEntries.size())
            return false;
        m_arrFolderEntries[folder].push_back(index);
    }
    m_arrBlocks.clear();
    for (size_t f = 0; f < layout->m_arrFolders.size(); ++f) {
        const CSevenZipFolder& placed = layout->m_arrFolders[f];
        std::vector<CLzma2Block> blocks;
        uint64_t files = 0;
        for (const uint64_t size : placed.m_arrStreamSizes)
            files += size;
        // What does not add up is left to libarchive's reader, which says what is wrong.
        if (m_arrFolderEntries[f].size() != placed.m_arrStreamSizes.size() || files != placed.m_nUnpackSize
            || placed.m_strCoder != "\x21" || !FindLzma2Blocks(m_fd, placed, blocks).empty())
            return false;
        for (const CLzma2Block& block : blocks) {
            if (block.m_nUnpackSize > kLargestBlock)
                return false;
            m_arrBlocks.push_back({f, block});
        }
    }
    // Set only after every folder has passed, as HashesEntry answers from it: a refused archive
    // must not promise results that no worker will give.
    m_arrSevenZipData = layout->m_arrHasData;
    m_pLayout = std::move(layout);
    const int workers = static_cast<int>(std::min<size_t>(m_arrBlocks.size(), static_cast<size_t>(m_pool.Threads())));
    {
        // Counted before the first worker runs: Wait takes a zero m_nWalking to mean that no more
        // results will come.
        const std::lock_guard lock(m_mutex);
        m_nWorkers = m_nWalking = workers;
    }
    if (workers == 0)
        FinishEmptyFiles();
    for (int i = 0; i < workers; ++i)
        m_pool.Run([this](int) { DecodeBlocks(); });
    return true;
}

void CParallelDataHash::DecodeBlocks()
{
    // Blocks are taken in order, and each decoded one is held until its turn: a few more
    // than the workers keeps them all busy without holding the whole folder.
    const size_t window = static_cast<size_t>(m_pool.Threads()) + 2;
    std::unique_lock lock(m_mutex);
    while (!m_bStop.load(std::memory_order_relaxed)) {
        // With 4 threads the window is 6: once 10 blocks are hashed, block 15 may be taken, but
        // block 16 waits until another is hashed.
        m_cvWindow.wait(lock, [&] { return m_bStop.load() || m_nNextBlock < m_nHashedBlocks + window; });
        if (m_bStop.load() || m_nNextBlock >= m_arrBlocks.size())
            break;
        const size_t taken = m_nNextBlock++;
        lock.unlock();
        CDecodedBlock decoded;
        const CSevenZipBlock& block = m_arrBlocks[taken];
        decoded.m_strError = DecodeLzma2Block(m_fd, m_pLayout->m_arrFolders[block.m_nFolder], block.m_block, decoded.m_data);
        lock.lock();
        m_decoded[taken] = std::move(decoded);
        // The block can be left in the map: the hashing worker looks there again under this same
        // lock before it clears m_bHashing, so no block is stranded between the two.
        if (m_bHashing)
            continue;
        // This worker hashes, in order, every block decoded, until the next one is not.
        m_bHashing = true;
        for (auto next = m_decoded.find(m_nHashedBlocks); next != m_decoded.end(); next = m_decoded.find(m_nHashedBlocks)) {
            CDecodedBlock ready = std::move(next->second);
            m_decoded.erase(next);
            lock.unlock();
            // Reading m_nHashedBlocks without the lock works because only the worker that set
            // m_bHashing changes it. It is raised after the hashing, so the window counts this
            // block until its memory is done with.
            HashBlock(m_arrBlocks[m_nHashedBlocks].m_nFolder, ready);
            lock.lock();
            ++m_nHashedBlocks;
            m_cvWindow.notify_all();
        }
        m_bHashing = false;
    }
    // A worker leaves the count only after its own hashing is over, so at zero nobody is still
    // about to publish a result.
    --m_nWalking;
    lock.unlock();
    m_cvWindow.notify_all();
    m_cvFinished.notify_all();
}

void CParallelDataHash::FinishEmptyFiles()
{
    // Files of no data are done before any byte of theirs comes; then the next file's size
    // is what is left to hash of it.
    while (m_nHashFolder < m_arrFolderEntries.size()) {
        const std::vector<size_t>& entries = m_arrFolderEntries[m_nHashFolder];
        const std::vector<uint64_t>& sizes = m_pLayout->m_arrFolders[m_nHashFolder].m_arrStreamSizes;
        // The condition also sets m_nHashLeft, which HashBlock relies on when this returns at a
        // file with data.
        if (m_nHashFile < entries.size() && (m_nHashLeft = sizes[m_nHashFile]) > 0)
            return;
        if (m_nHashFile < entries.size()) {
            // The hash was reset after the last file with data, so this is the digest of no bytes.
            Finish(entries[m_nHashFile], {true, "", 0, 0, m_hash.Digest()});
            ++m_nHashFile;
        } else {
            ++m_nHashFolder;
            m_nHashFile = 0;
        }
    }
}

void CParallelDataHash::HashBlock(size_t folder, const CDecodedBlock& block)
{
    if (m_bHashFailed)
        return;
    const std::vector<size_t>& entries = m_arrFolderEntries[folder];
    if (!block.m_strError.empty()) {
        // The file the block belongs to, and every later one, cannot be read.
        m_bHashFailed = true;
        // The walk goes on from the current position, so files already finished keep their
        // results, while the rest get the error and nobody waits for them in vain.
        for (; m_nHashFolder < m_arrFolderEntries.size(); ++m_nHashFolder, m_nHashFile = 0)
            for (; m_nHashFile < m_arrFolderEntries[m_nHashFolder].size(); ++m_nHashFile)
                Finish(m_arrFolderEntries[m_nHashFolder][m_nHashFile], {false, block.m_strError, 0, 0, {}});
        return;
    }
    if (m_nHashFolder < folder) {
        m_nHashFolder = folder;
        m_nHashFile = 0;
        m_nHashLeft = 0;
    }
    // At a file's start (the folder's first, or after empty ones): its size is not yet set.
    if (m_nHashLeft == 0)
        FinishEmptyFiles();
    const uint8_t* data = block.m_data.data();
    size_t size = block.m_data.size();
    while (size > 0 && m_nHashFolder == folder && m_nHashFile < entries.size()) {
        // A block may span files and a file may span blocks. With files of 100 and 50 bytes, a
        // block of 120 finishes the first and leaves 30 of the second for the next block.
        const size_t part = static_cast<size_t>(std::min<uint64_t>(m_nHashLeft, size));
        m_hash.Add(data, part);
        data += part;
        size -= part;
        m_nHashLeft -= part;
        const uint64_t before = m_nHashed.fetch_add(part, std::memory_order_relaxed);
        // Waiters are woken only when the total crosses a multiple of kIoBlockSize, not for each
        // small part.
        if (before / kIoBlockSize != (before + part) / kIoBlockSize)
            m_cvFinished.notify_all();
        if (m_nHashLeft == 0) {
            Finish(entries[m_nHashFile], {true, "", 0, m_hash.Size(), m_hash.Digest()});
            m_hash.Reset();
            ++m_nHashFile;
            FinishEmptyFiles();
        }
    }
}

void CParallelDataHash::Finish(size_t index, CHashed hashed)
{
    {
        const std::lock_guard lock(m_mutex);
        // Entries without data leave gaps in the numbering; their flags stay 0, so Wait does not
        // take an empty slot for a result.
        if (index >= m_arrHashed.size()) {
            m_arrHashed.resize(index + 1);
            m_arrFinished.resize(index + 1, 0);
        }
        m_arrHashed[index] = std::move(hashed);
        m_arrFinished[index] = 1;
    }
    m_cvFinished.notify_all();
}

bool CParallelDataHash::Wait(size_t index, uint64_t progress, int ms, const CHashed*& hashed)
{
    std::unique_lock lock(m_mutex);
    const auto ready = [&] { return (index < m_arrFinished.size() && m_arrFinished[index]) || m_nWalking == 0; };
    const auto wake = [&] { return ready() || Hashed() >= progress; };
    // Reaching `progress` ends the wait but is no result, hence the second test of ready().
    if (!m_cvFinished.wait_for(lock, std::chrono::milliseconds(ms), wake) || !ready())
        return false;
    hashed = index < m_arrFinished.size() && m_arrFinished[index] ? &m_arrHashed[index] : nullptr;
    return true;
}

std::string CParallelDataHash::WalkError()
{
    const std::lock_guard lock(m_mutex);
    return m_strWalkError;
}

void CParallelDataHash::Stop()
{
    {
        const std::lock_guard lock(m_mutex);
        // Set under the mutex, so a worker that has just tested its wait condition cannot fall
        // asleep after the notification and miss it.
        m_bStop = true;
    }
    m_cvWindow.notify_all();
    m_pool.Stop();
}

} // namespace tsarc
