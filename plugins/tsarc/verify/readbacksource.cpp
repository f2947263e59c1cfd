/*
 * Feeds a finished archive from a file descriptor to a libarchive reader, and hashes entry data as
 * it comes out. Open chooses the path and has to run before the reader is opened, because it
 * installs the callbacks. An uncompressed archive is served by Read, Seek and Skip, which share
 * one position. A compressed one is decoded first by ReadXz, ReadGzip or ReadFiltered, so the
 * reader sees a forward-only stream. Drain then pulls what the reader left of that stream, so that
 * checks made at its end are reached.
 */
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
    // The buffer is reused by each call, so a block handed out holds only until the next read.
    const ssize_t n = source.m_xz.Read(source.m_buffer.get(), source.m_nBlockSize, error);
    if (n < 0) {
        // The message goes through "%s" so that a percent sign in it is not taken for a
        // conversion.
        archive_set_error(a, kArchiveErrnoFileFormat, "%s", error.c_str());
        return -1;
    }
    *block = source.m_buffer.get();
    source.m_recent.Add(*block, static_cast<size_t>(n));
    return n;
}

// Hands on the blocks of the parallel inflater and, once they run out, holds the totals against
// the trailer values that OpenGzip read.
la_ssize_t CReadBackSource::ReadGzip(struct archive* a, void* self, const void** block)
{
    auto& source = *static_cast<CReadBackSource*>(self);
    if (source.m_bGzipEnded)
        return 0;
    const unsigned char* data;
    size_t size;
    std::string error;
    const int rc = source.m_pGzip->Next(data, size, error);
    if (rc < 0) {
        archive_set_error(a, kArchiveErrnoFileFormat, "%s", error.c_str());
        return -1;
    }
    if (rc == 0) {
        // Set so that a further call after the end, from the reader or from Drain, answers 0
        // without asking the inflater again.
        source.m_bGzipEnded = true;
        if (source.m_pGzip->Crc() != source.m_nGzipCrc) {
            archive_set_error(a, kArchiveErrnoFileFormat, "its data does not match the CRC-32 of its gzip trailer");
            return -1;
        }
        // The trailer holds the size modulo 2^32, hence the cast: 5368709120 bytes are compared as
        // 1073741824.
        if (static_cast<uint32_t>(source.m_pGzip->Total()) != source.m_nGzipSize) {
            archive_set_error(a, kArchiveErrnoFileFormat, "its data does not match the size in its gzip trailer");
            return -1;
        }
        return 0;
    }
    *block = data;
    return static_cast<la_ssize_t>(size);
}

// Returning false is no error: Open then falls through to ReadFiltered, which decodes with
// libarchive.
bool CReadBackSource::OpenGzip(int threads)
{
    // The header the gzip writer writes: magic, deflate, no flags, then time, extra flags
    // and system; anything else is left to libarchive's reader.
    constexpr int64_t kHeader = 10;
    constexpr int64_t kTrailer = 8;
    unsigned char header[kHeader];
    unsigned char trailer[kTrailer];
    if (m_nSize < kHeader + kTrailer || !ReadFullyAt(m_fd, 0, header, sizeof header)
        || !ReadFullyAt(m_fd, m_nSize - kTrailer, trailer, sizeof trailer) || header[0] != 0x1F || header[1] != 0x8B
        || header[2] != 8 || header[3] != 0)
        return false;
    // Both trailer fields are little-endian, CRC first, so the bytes are taken from the highest
    // down: 05 00 01 00 gives 0x00010005, or 65541.
    for (int i = 4; i-- > 0;) {
        m_nGzipCrc = m_nGzipCrc << 8 | trailer[i];
        m_nGzipSize = m_nGzipSize << 8 | trailer[4 + i];
    }
    // The names are read again from the stream's last bytes, kept without a copy.
    m_pGzip = std::make_unique<CParallelInflate>(m_fd, threads, CRecentBytes::kRecentBytes);
    // Only the deflate data between header and trailer: in a file of 1000 bytes, 982 bytes from
    // offset 10.
    m_pGzip->Add(kHeader, static_cast<uint64_t>(m_nSize - kHeader - kTrailer));
    return true;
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
    // A warning from the inner reader counts as a failure too; its error is copied to the outer
    // reader, the one the caller asks.
    if (rc != ARCHIVE_OK) {
        struct archive* filter = source.m_filter.get();
        archive_set_error(a, archive_errno(filter), "%s", ArchiveFailureText(filter, "damaged", 0).c_str());
        return -1;
    }
    source.m_recent.Add(*block, size);
    return static_cast<la_ssize_t>(size);
}

// Serves file bytes both to the main reader of an uncompressed archive and to the inner reader of
// a compressed one. pread works from m_nPosition, so the descriptor's own offset never moves; 0 at
// the end of the file tells libarchive the input is over.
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

// Any whence but SEEK_SET and SEEK_CUR counts from the end: with 1000 bytes, offset -22 gives 978.
// A position past the end is accepted, and Read then returns 0.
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
    // Clamped to what is left: at position 900 of 1000, a request for 300 skips 100. The lower
    // bound covers a position already past the end.
    const int64_t skipped = std::max<int64_t>(0, std::min<int64_t>(request, source.m_nSize - source.m_nPosition));
    source.m_nPosition += skipped;
    return skipped;
}

int CReadBackSource::Open(struct archive* a, int filter, int threads, CReport& report)
{
    struct stat st;
    if (fstat(m_fd, &st) == 0)
        m_nSize = st.st_size;
    // m_pfnRead stays unset on this path, by which Drain knows there is no decoded stream to
    // finish.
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
        archive_read_set_read_callback(a, m_pfnRead = ReadXz);
        return TSARC_OK;
    }
    if (filter == ARCHIVE_FILTER_GZIP && OpenGzip(threads)) {
        archive_read_set_read_callback(a, m_pfnRead = ReadGzip);
        return TSARC_OK;
    }
    archive_read_set_read_callback(a, m_pfnRead = ReadFiltered);
    // A second reader does the decompression: it takes the file through Read, Seek and Skip, and
    // presents the decoded stream as the data of a single raw entry.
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
    // ARCHIVE_EOF here is a stream that decodes to nothing, which is valid.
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
    // With no entry there is no data to ask for, so ReadFiltered has to answer 0 at once.
    m_bFilterEnded = rc == ARCHIVE_EOF;
    return TSARC_OK;
}

// Calls the decoder directly, past the reader's own buffering; a reader may stop at its format's
// end marker before the last bytes are decoded, and the gzip trailer would then go unchecked.
bool CReadBackSource::Drain(struct archive* a)
{
    if (!m_pfnRead)
        return true;
    la_ssize_t n;
    const void* block;
    while ((n = m_pfnRead(a, this, &block)) > 0) {
    }
    return n == 0;
}

// Hashes an entry as its full contents, holes included. The callback gets the size of each stored
// block, not of the zeros, and stops the work by returning false, which comes back as
// ARCHIVE_RETRY.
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
        // A sparse file comes without its holes: after a block of 4096 bytes at 0, one at 12288
        // means 8192 zeros between them.
        if (offset > position)
            hash.AddZeros(static_cast<uint64_t>(offset - position));
        hash.Add(data, size);
        position = offset + static_cast<int64_t>(size);
        if (!block(size))
            return ARCHIVE_RETRY;
    }
    // A hole at the end has no block after it to reveal it, so the entry's size does: 20000 with
    // the data ending at 16384 adds 3616 zeros.
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > position)
        hash.AddZeros(static_cast<uint64_t>(archive_entry_size(entry) - position));
    return ARCHIVE_OK;
}

} // namespace tsarc
