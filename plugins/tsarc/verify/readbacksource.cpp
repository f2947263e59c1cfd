#include "plugins/tsarc/verify/readbacksource.h"

#include "plugins/tsarc/report.h"
#include "plugins/tsarc/verify/datahash.h"
#include "plugins/tsarc/tsarc.h"

#include <archive_entry.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace tsarc {

la_ssize_t CReadBackSource::ReadXz(struct archive* a, void* self, const void** block)
{
    auto& source = *static_cast<CReadBackSource*>(self);
    std::string error;
    const ssize_t n = source.m_xz.Read(source.m_buffer.get(), source.m_nBlockSize, error);
    if (n < 0) {
        archive_set_error(a, kArchiveErrnoFileFormat, "%s", error.c_str());
        return -1;
    }
    *block = source.m_buffer.get();
    source.m_recent.Add(*block, static_cast<size_t>(n));
    return n;
}

la_ssize_t CReadBackSource::ReadFiltered(struct archive* a, void* self, const void** block)
{
    auto& source = *static_cast<CReadBackSource*>(self);
    if (source.m_bFilterEnded)
        return 0;
    size_t size = 0;
    la_int64_t offset;
    const int rc = archive_read_data_block(source.m_filter.get(), block, &size, &offset);
    if (rc == ARCHIVE_EOF)
        return 0;
    if (rc != ARCHIVE_OK) {
        struct archive* filter = source.m_filter.get();
        archive_set_error(a, archive_errno(filter), "%s", ArchiveFailureText(filter, "damaged", 0).c_str());
        return -1;
    }
    source.m_recent.Add(*block, size);
    return static_cast<la_ssize_t>(size);
}

la_ssize_t CReadBackSource::Read(struct archive* a, void* self, const void** block)
{
    auto& source = *static_cast<CReadBackSource*>(self);
    for (;;) {
        const ssize_t n = pread(source.m_fd, source.m_buffer.get(), source.m_nBlockSize, source.m_nPosition);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            archive_set_error(a, errno, "cannot read the new archive");
            return -1;
        }
        source.m_nPosition += n;
        *block = source.m_buffer.get();
        return n;
    }
}

la_int64_t CReadBackSource::Seek(struct archive*, void* self, la_int64_t offset, int whence)
{
    auto& source = *static_cast<CReadBackSource*>(self);
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? source.m_nPosition : source.m_nSize;
    if (base + offset < 0)
        return ARCHIVE_FATAL;
    source.m_nPosition = base + offset;
    return source.m_nPosition;
}

la_int64_t CReadBackSource::Skip(struct archive*, void* self, la_int64_t request)
{
    auto& source = *static_cast<CReadBackSource*>(self);
    const int64_t skipped = std::max<int64_t>(0, std::min<int64_t>(request, source.m_nSize - source.m_nPosition));
    source.m_nPosition += skipped;
    return skipped;
}

int CReadBackSource::Open(struct archive* a, int filter, CReport& report)
{
    struct stat st;
    if (fstat(m_fd, &st) == 0)
        m_nSize = st.st_size;
    if (filter == ARCHIVE_FILTER_NONE) {
        archive_read_set_callback_data(a, this);
        archive_read_set_read_callback(a, Read);
        archive_read_set_seek_callback(a, Seek);
        archive_read_set_skip_callback(a, Skip);
        return TSARC_OK;
    }
    m_bDecompressed = true;
    archive_read_set_callback_data(a, this);
    if (filter == ARCHIVE_FILTER_XZ) {
        std::string error;
        if (!m_xz.Open(m_fd, error)) {
            report.Error("", error);
            return TSARC_E_NOMEMORY;
        }
        archive_read_set_read_callback(a, ReadXz);
        return TSARC_OK;
    }
    archive_read_set_read_callback(a, ReadFiltered);
    m_filter.reset(archive_read_new());
    if (!m_filter) {
        report.Error("", ErrnoText(ENOMEM));
        return TSARC_E_NOMEMORY;
    }
    struct archive* outer = m_filter.get();
    archive_read_support_filter_all(outer);
    archive_read_support_format_raw(outer);
    // An empty file compressed is an empty stream, which the raw reader refuses.
    archive_read_support_format_empty(outer);
    archive_read_set_callback_data(outer, this);
    archive_read_set_read_callback(outer, Read);
    archive_read_set_seek_callback(outer, Seek);
    archive_read_set_skip_callback(outer, Skip);
    int rc = archive_read_open1(outer);
    struct archive_entry* entry;
    if (rc == ARCHIVE_OK)
        rc = archive_read_next_header(outer, &entry);
    if (rc != ARCHIVE_OK && rc != ARCHIVE_EOF) {
        if (archive_errno(outer) == ENOMEM) {
            report.Error("", ErrnoText(ENOMEM));
            return TSARC_E_NOMEMORY;
        }
        report.Error("", "the archive read back cannot be read: " + ArchiveFailureText(outer, "reading", errno));
        return TSARC_E_VERIFY;
    }
    if (archive_filter_code(outer, 0) != filter) {
        report.Error("", "the archive read back is not compressed as it was written");
        return TSARC_E_VERIFY;
    }
    m_bFilterEnded = rc == ARCHIVE_EOF;
    return TSARC_OK;
}

int HashEntryData(struct archive* a, struct archive_entry* entry, CDataHash& hash,
                  const std::function<bool(size_t)>& block)
{
    hash.Reset();
    int64_t position = 0;
    for (;;) {
        const void* data;
        size_t size;
        la_int64_t offset;
        const int rc = archive_read_data_block(a, &data, &size, &offset);
        if (rc == ARCHIVE_EOF)
            break;
        if (rc != ARCHIVE_OK)
            return rc;
        if (offset > position)
            hash.AddZeros(static_cast<uint64_t>(offset - position));
        hash.Add(data, size);
        position = offset + static_cast<int64_t>(size);
        if (!block(size))
            return ARCHIVE_RETRY;
    }
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > position)
        hash.AddZeros(static_cast<uint64_t>(archive_entry_size(entry) - position));
    return ARCHIVE_OK;
}

} // namespace tsarc
