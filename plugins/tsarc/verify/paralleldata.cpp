#include "plugins/tsarc/verify/paralleldata.h"

#include "plugins/tsarc/handles.h"
#include "plugins/tsarc/report.h"
#include "plugins/tsarc/verify/readbacksource.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace tsarc {

namespace {

// A worker's reads of the file: small, since every worker holds its own buffer.
constexpr size_t kWorkerBlockSize = 64 * 1024;

} // namespace

bool CParallelDataHash::Start(int fd, int threads)
{
    m_fd = fd;
    // More workers than cores gain nothing.
    const int count = threads > 0 ? std::min(threads, AvailableCores()) : AvailableCores();
    return m_pool.Start(count) == 0;
}

void CParallelDataHash::AddWorker()
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_nWorkers == m_pool.Threads())
            return;
        ++m_nWorkers;
        ++m_nWalking;
    }
    m_pool.Run([this](int) { Walk(); });
}

bool CParallelDataHash::Claim(size_t index)
{
    const std::lock_guard lock(m_mutex);
    if (index >= m_arrClaimed.size())
        m_arrClaimed.resize(index + 1, 0);
    if (m_arrClaimed[index])
        return false;
    m_arrClaimed[index] = 1;
    return true;
}

void CParallelDataHash::Finish(size_t index, CHashed hashed)
{
    {
        const std::lock_guard lock(m_mutex);
        if (index >= m_arrHashed.size()) {
            m_arrHashed.resize(index + 1);
            m_arrFinished.resize(index + 1, 0);
        }
        m_arrHashed[index] = std::move(hashed);
        m_arrFinished[index] = 1;
    }
    m_cvFinished.notify_all();
}

void CParallelDataHash::Walk()
{
    std::string error;
    CReadArchive archive(archive_read_new());
    CReadBackSource source(m_fd, kWorkerBlockSize);
    CReport unused(0);
    if (!archive) {
        error = ErrnoText(ENOMEM);
    } else {
        struct archive* a = archive.get();
        archive_read_support_format_zip(a);
        if (source.Open(a, ARCHIVE_FILTER_NONE, unused) != 0 || archive_read_open1(a) != ARCHIVE_OK) {
            error = ArchiveFailureText(a, "reading", errno);
        } else {
            CDataHash hash;
            for (size_t index = 0; !m_bStop.load(std::memory_order_relaxed); ++index) {
                struct archive_entry* entry;
                // A warning is a name the thread's charset cannot hold, which only the
                // check's own reader reads.
                const int rc = archive_read_next_header(a, &entry);
                if (rc == ARCHIVE_EOF)
                    break;
                if (rc < ARCHIVE_WARN) {
                    error = ArchiveFailureText(a, "reading", errno);
                    break;
                }
                if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_size(entry) < kLargeFile
                    || !Claim(index))
                    continue;
                CHashed hashed;
                const int read = HashEntryData(a, entry, hash, [this](size_t size) {
                    const uint64_t before = m_nHashed.fetch_add(size, std::memory_order_relaxed);
                    // The waiting reader reports progress once a block of the file's size
                    // more is hashed.
                    if (before / kIoBlockSize != (before + size) / kIoBlockSize)
                        m_cvFinished.notify_all();
                    return !m_bStop.load(std::memory_order_relaxed);
                });
                hashed.m_bRead = read == ARCHIVE_OK;
                if (!hashed.m_bRead) {
                    hashed.m_strError = ArchiveFailureText(a, "reading", errno);
                    hashed.m_nErrno = archive_errno(a);
                }
                hashed.m_nSize = hash.Size();
                hashed.m_digest = hash.Digest();
                Finish(index, std::move(hashed));
            }
        }
    }
    {
        const std::lock_guard lock(m_mutex);
        --m_nWalking;
        if (!error.empty() && m_strWalkError.empty())
            m_strWalkError = error;
    }
    m_cvFinished.notify_all();
}

bool CParallelDataHash::Wait(size_t index, uint64_t progress, int ms, const CHashed*& hashed)
{
    std::unique_lock lock(m_mutex);
    const auto ready = [&] { return (index < m_arrFinished.size() && m_arrFinished[index]) || m_nWalking == 0; };
    const auto wake = [&] { return ready() || Hashed() >= progress; };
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
    m_bStop = true;
    m_pool.Stop();
}

} // namespace tsarc
