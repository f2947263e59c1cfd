#pragma once

#include "plugins/tsarc/handles.h"
#include "plugins/tsarc/recentbytes.h"
#include "plugins/tsarc/verify/xzdecoder.h"

#include <archive.h>

#include <cstdint>
#include <memory>

namespace tsarc {

class CReport;

// libarchive reads the new archive through pread, so that the writer's descriptor keeps
// its position and a seeking reader (zip's central directory) can seek. A compressed
// archive is decompressed before the container reader (xz on every core, CXzDecoder; any
// other filter by a libarchive reader of its own), and its last bytes kept, so that the
// names can be read again from the headers as stored (CEntryNames).
class CReadBackSource
{
public:
    explicit CReadBackSource(int fd) : m_fd(fd) {}

    // Sets the container reader `a` on the archive, on a layer that takes `filter` off
    // where there is one. TSARC_OK, or the failure's code with the failure reported.
    int Open(struct archive* a, int filter, CReport& report);

    // What the container reader reads at `offset`, for reading names again.
    bool ReadContent(int64_t offset, void* data, size_t size) const
    {
        return m_bDecompressed ? m_recent.Read(offset, data, size) : ReadFullyAt(m_fd, offset, data, size);
    }

private:
    int m_fd;
    int64_t m_nPosition = 0;
    int64_t m_nSize = 0;
    std::unique_ptr<char[]> m_buffer{new char[kIoBlockSize]};
    CXzDecoder m_xz;
    CReadArchive m_filter;  // set for a compressed archive other than xz
    CRecentBytes m_recent;  // of the decompressed stream

    bool m_bDecompressed = false;
    bool m_bFilterEnded = false;  // the compressed stream held no data at all

    static la_ssize_t ReadXz(struct archive* a, void* self, const void** block);
    static la_ssize_t ReadFiltered(struct archive* a, void* self, const void** block);
    static la_ssize_t Read(struct archive* a, void* self, const void** block);
    static la_int64_t Seek(struct archive*, void* self, la_int64_t offset, int whence);
    static la_int64_t Skip(struct archive*, void* self, la_int64_t request);
};

} // namespace tsarc
