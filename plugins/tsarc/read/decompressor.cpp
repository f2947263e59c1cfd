/*
 * Runs a file through libarchive's filters and serves the result block by block to a second
 * libarchive reader through the Read callback. Open comes first; OpenReader's reads, Drain and
 * ProbeOnlyZeros then draw on one stream through NextBlock, so each goes on where the last one
 * stopped. The end, a failure and the zero watch are remembered across them.
 */
#include "plugins/tsarc/read/decompressor.h"

#include "plugins/tsarc/read/readformats.h"
#include "plugins/tsarc/read/source.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>

namespace tsarc {

int CDecompressor::Open(CArchiveSource& source, int fd, bool& compressed)
{
    compressed = false;
    m_archive.reset(archive_read_new());
    if (!m_archive)
        return ARCHIVE_FATAL;
    ConfigureDecompressor(m_archive.get());
    int rc = source.Open(m_archive.get(), fd);
    if (rc != ARCHIVE_OK)
        return rc;
    if (archive_filter_code(m_archive.get(), 0) == ARCHIVE_FILTER_NONE)
        return ARCHIVE_OK;
    compressed = true;
    struct archive_entry* entry;
    rc = archive_read_next_header(m_archive.get(), &entry);
    return rc == ARCHIVE_EOF ? ARCHIVE_OK : rc;
}

int CDecompressor::OpenReader(struct archive* reader)
{
    m_guard.Reset();
    return archive_read_open(reader, this, nullptr, Read, nullptr);
}

bool CDecompressor::NextBlock(const void*& block, size_t& size)
{
    size = 0;
    if (m_bEnd)
        return true;
    la_int64_t offset;
    const int rc = archive_read_data_block(m_archive.get(), &block, &size, &offset);
    if (rc == ARCHIVE_EOF) {
        m_bEnd = true;
        size = 0;
        return true;
    }
    // A warning here is a check that failed (libarchive reports some that way).
    if (rc != ARCHIVE_OK) {
        m_bFailed = true;
        return false;
    }
    if (m_bOnlyZeros) {
        const auto* bytes = static_cast<const unsigned char*>(block);
        // Total() is still the offset of this block's first byte here, so the block may be added
        // only afterwards. With 65000 bytes read before, a zero at i = 536 lies at 65536, which is
        // kZeroWatch, and clears the flag all the same.
        for (size_t i = 0; i < size && m_bOnlyZeros; ++i)
            m_bOnlyZeros = m_recent.Total() + i < kZeroWatch && bytes[i] == 0;
    }
    m_recent.Add(block, size);
    return true;
}

la_ssize_t CDecompressor::Read(struct archive* reader, void* self, const void** buffer)
{
    auto* decompressor = static_cast<CDecompressor*>(self);
    size_t size;
    // Taken before NextBlock, which adds the block to the total: the guard is given the offset at
    // which the block starts.
    const uint64_t position = decompressor->m_recent.Total();
    if (decompressor->NextBlock(*buffer, size)) {
        if (decompressor->m_guard.Watch(*buffer, size, position))
            return static_cast<la_ssize_t>(size);
        archive_set_error(reader, -1, "%s", decompressor->m_guard.Error().c_str());
        return ARCHIVE_FATAL;
    }
    struct archive* outer = decompressor->m_archive.get();
    const char* message = archive_error_string(outer);
    archive_set_error(reader, archive_errno(outer), "%s", message ? message : "Read error");
    return ARCHIVE_FATAL;
}

bool CDecompressor::Drain()
{
    const void* block;
    size_t size;
    do {
        if (!NextBlock(block, size))
            return false;
    } while (size > 0);
    return true;
}

bool CDecompressor::ProbeOnlyZeros(uint64_t limit, bool& empty)
{
    const void* block;
    size_t size = 1;
    while (m_bOnlyZeros && m_recent.Total() <= limit && size > 0)
        if (!NextBlock(block, size))
            return false;
    // A stream of 10240 zeros with a limit of 65536 gives true once its end has been seen; zeros
    // that run past the limit give false.
    empty = m_bEnd && m_bOnlyZeros && m_recent.Total() <= limit;
    return true;
}

} // namespace tsarc
