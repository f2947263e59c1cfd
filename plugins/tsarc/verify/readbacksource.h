#pragma once

#include "plugins/tsarc/handles.h"
#include "plugins/tsarc/recentbytes.h"
#include "plugins/tsarc/verify/parallelinflate.h"
#include "plugins/tsarc/verify/xzdecoder.h"

#include <archive.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace tsarc {

class CDataHash;
class CReport;

// Hashes the data of the current entry of `a` into `hash` (reset first): a hole as zeros,
// and zeros up to the size its header gives. `block` runs after each block with its size;
// false stops there. ARCHIVE_OK; ARCHIVE_RETRY when `block` stopped it; else the result
// of the read that failed, its reason on `a` (a warning is data that fails the archive's
// own check, a zip entry's CRC).
int HashEntryData(struct archive* a, struct archive_entry* entry, CDataHash& hash,
                  const std::function<bool(size_t)>& block);

// libarchive reads the new archive through pread, so that the writer's descriptor keeps
// its position and a seeking reader (zip's central directory) can seek. A compressed
// archive is decompressed before the container reader (xz on every core, CXzDecoder; gzip
// of one member to the file's end on every core, CParallelInflate, its trailer checked
// here; any other filter by a libarchive reader of its own), and its last bytes kept, so
// that the names can be read again from the headers as stored (CEntryNames).
class CReadBackSource
{
public:
    // `blockSize`: how much one read of the file takes.
    explicit CReadBackSource(int fd, size_t blockSize = kIoBlockSize)
        : m_fd(fd), m_nBlockSize(blockSize), m_buffer(new char[blockSize])
    {
    }

    // Sets the container reader `a` on the archive, on a layer that takes `filter` off
    // where there is one, with up to `threads` workers (0: one per core). TSARC_OK, or the
    // failure's code with the failure reported.
    int Open(struct archive* a, int filter, int threads, CReport& report);

    // After the container reader's end, which may come before the stream's: reads the
    // rest of a decompressed stream, so that its own end is checked too (gzip's trailer,
    // xz's index and footer, a filter's check). False with the reason set on `a`.
    bool Drain(struct archive* a);

    // What the container reader reads at `offset`, for reading names again.
    bool ReadContent(int64_t offset, void* data, size_t size) const
    {
        if (m_pGzip)
            return offset >= 0 && m_pGzip->ReadRecent(static_cast<uint64_t>(offset), data, size);
        return m_bDecompressed ? m_recent.Read(offset, data, size) : ReadFullyAt(m_fd, offset, data, size);
    }

private:
    int m_fd;
    int64_t m_nPosition = 0;
    int64_t m_nSize = 0;
    size_t m_nBlockSize;
    std::unique_ptr<char[]> m_buffer;
    CXzDecoder m_xz;
    std::unique_ptr<CParallelInflate> m_pGzip;  // set for gzip
    uint32_t m_nGzipCrc = 0;                    // what its trailer holds
    uint32_t m_nGzipSize = 0;
    bool m_bGzipEnded = false;
    CReadArchive m_filter;  // set for a compressed archive other than xz
    CRecentBytes m_recent;  // of the decompressed stream, but for gzip, which keeps its own

    bool m_bDecompressed = false;
    la_ssize_t (*m_pfnRead)(struct archive*, void*, const void**) = nullptr;
    bool m_bFilterEnded = false;  // the compressed stream held no data at all

    // Whether the archive is one gzip member with a plain header, to the file's end: the
    // deflate stream is then inflated on every core.
    bool OpenGzip(int threads);
    static la_ssize_t ReadXz(struct archive* a, void* self, const void** block);
    static la_ssize_t ReadGzip(struct archive* a, void* self, const void** block);
    static la_ssize_t ReadFiltered(struct archive* a, void* self, const void** block);
    static la_ssize_t Read(struct archive* a, void* self, const void** block);
    static la_int64_t Seek(struct archive*, void* self, la_int64_t offset, int whence);
    static la_int64_t Skip(struct archive*, void* self, la_int64_t request);
};

} // namespace tsarc
