#include "plugins/tsarc/write/entrywriter.h"

#include "plugins/tsarc/handles.h"
#include "plugins/tsarc/progress.h"
#include "plugins/tsarc/report.h"
#include "plugins/tsarc/tsarc.h"
#include "plugins/tsarc/workerpool.h"
#include "plugins/tsarc/write/formats.h"
#include "plugins/tsarc/write/gzipwriter.h"
#include "plugins/tsarc/write/sevenzip/sevenzipwriter.h"
#include "plugins/tsarc/write/xzsink.h"
#include "plugins/tsarc/write/zipwriter.h"
#include "plugins/tsarc/write/zstdsink.h"

#include <xxhash.h>

#include <algorithm>
#include <cerrno>

namespace tsarc {

namespace {

// Compressor threads for zip, gzip and 7z: as asked, or one per core. More threads than
// cores gain nothing, and each holds blocks of its own.
constexpr int kMaxCompressorThreads = 64;
// zlib's default, which libarchive writes zip and gzip with.
constexpr int kDefaultDeflateLevel = 6;
// 7-Zip's own default level.
constexpr int kDefault7zLevel = 5;

// An lz4 frame of no data, as libarchive's lz4 writer would write it (independent blocks
// of up to 4 MiB, a content checksum; see WritesEmptyLz4Itself). Returns 0 or an errno
// value.
int WriteEmptyLz4Frame(int fd)
{
    unsigned char frame[15] = {0x04, 0x22, 0x4D, 0x18, 0x64, 0x70};
    frame[6] = static_cast<unsigned char>(XXH32(frame + 4, 2, 0) >> 8);
    // frame[7..10]: the end mark, a block of size 0; then the checksum of no content.
    const XXH32_hash_t checksum = XXH32(nullptr, 0, 0);
    for (int i = 0; i < 4; ++i)
        frame[11 + i] = static_cast<unsigned char>(checksum >> (8 * i));
    return WriteFully(fd, frame, sizeof frame);
}

// The new archive's file as libarchive's output where no sink of ours compresses. Like the
// sinks, it never fails towards libarchive, which would then never close (nor free) its
// output state: once failed or stopped, it takes every byte and drops it.
class CFileOutput
{
public:
    explicit CFileOutput(int fd) : m_fd(fd) {}

    int Open(struct archive* a)
    {
        // An archive file needs no padding of its last block.
        archive_write_set_bytes_in_last_block(a, 1);
        return archive_write_open2(a, this, nullptr, Write, nullptr, nullptr);
    }
    // The first failure (its text set on the archive in the call that failed), or 0.
    int Error() const { return m_nError; }
    void Stop()
    {
        if (!m_nError)
            m_nError = ECANCELED;
    }

private:
    static la_ssize_t Write(struct archive* a, void* self, const void* data, size_t size)
    {
        auto* output = static_cast<CFileOutput*>(self);
        if (!output->m_nError)
            if ((output->m_nError = WriteFully(output->m_fd, data, size)))
                archive_set_error(a, output->m_nError, "Write error");
        return static_cast<la_ssize_t>(size);
    }

    int m_fd;
    int m_nError = 0;
};

class CLibarchiveWriter : public CEntryWriter
{
public:
    // `emptyLz4Fd`: the archive's descriptor when the library writes the empty lz4 stream
    // itself (WritesEmptyLz4Itself); else -1.
    CLibarchiveWriter(CWriteArchive archive, std::unique_ptr<CFileOutput> file, std::unique_ptr<CGzipWriter> gzip,
                      std::unique_ptr<CZstdSink> zstd, std::unique_ptr<CXzSink> xz, int emptyLz4Fd)
        : m_file(std::move(file)), m_gzip(std::move(gzip)), m_zstd(std::move(zstd)), m_xz(std::move(xz)),
          m_archive(std::move(archive)), m_nEmptyLz4Fd(emptyLz4Fd)
    {
    }

    int WriteHeader(struct archive_entry* entry) override
    {
        if (OutputFailed())
            return ARCHIVE_FATAL;
        const int rc = archive_write_header(m_archive.get(), entry);
        return OutputFailed() ? ARCHIVE_FATAL : rc;
    }
    la_ssize_t WriteData(const void* data, size_t size) override
    {
        // libarchive has no lz4 filter here, which only an empty file does without.
        if (m_nEmptyLz4Fd >= 0 && size > 0) {
            archive_set_error(m_archive.get(), EINVAL, "the file was empty when listed and has data now");
            return ARCHIVE_FATAL;
        }
        if (OutputFailed())
            return ARCHIVE_FATAL;
        const la_ssize_t taken = archive_write_data(m_archive.get(), data, size);
        return OutputFailed() ? ARCHIVE_FATAL : taken;
    }
    int Close() override
    {
        int rc = archive_write_close(m_archive.get());
        m_bClosed = true;
        if (rc == ARCHIVE_OK && OutputFailed())
            rc = ARCHIVE_FATAL;
        if (rc == ARCHIVE_OK && m_nEmptyLz4Fd >= 0) {
            if (const int error = WriteEmptyLz4Frame(m_nEmptyLz4Fd)) {
                archive_set_error(m_archive.get(), error, "cannot write the archive");
                rc = ARCHIVE_FATAL;
            }
        }
        if (rc == ARCHIVE_OK && m_gzip)
            if ((m_nGzipError = m_gzip->Finish()))
                return ARCHIVE_FATAL;
        return rc;
    }
    void Fail() override
    {
        if (m_file)
            m_file->Stop();
        if (m_gzip)
            m_gzip->Stop();
        if (m_zstd)
            m_zstd->Stop();
        if (m_xz)
            m_xz->Stop();
        if (m_bClosed)
            return;
        m_bClosed = true;
        // libarchive 3.6 frees its output state and its compressors' only in a close, which
        // archive_write_free skips for an archive in the fatal state: close it here, with
        // every output dropping what it is given. The fatal state first, so that the close
        // does not finish the entry (a sparse file's hole would be written out in full).
        archive_write_fail(m_archive.get());
        archive_write_close(m_archive.get());
    }
    std::string FailureText(const char* what, int callErrno) const override
    {
        if (m_nGzipError)
            return std::string(what) + ": " + DeflateFailureText(m_nGzipError);
        return ArchiveFailureText(m_archive.get(), what, callErrno);
    }
    int ErrorNumber() const override { return m_nGzipError ? m_nGzipError : archive_errno(m_archive.get()); }
    int Format() const override { return archive_format(m_archive.get()); }

private:
    bool OutputFailed() const
    {
        return (m_file && m_file->Error()) || (m_gzip && m_gzip->Error()) || (m_zstd && m_zstd->Failed())
            || (m_xz && m_xz->Failed());
    }

    // Outlive the archive, which may still write into them while it is freed.
    std::unique_ptr<CFileOutput> m_file;
    std::unique_ptr<CGzipWriter> m_gzip;
    std::unique_ptr<CZstdSink> m_zstd;
    std::unique_ptr<CXzSink> m_xz;
    CWriteArchive m_archive;
    int m_nGzipError = 0;  // of finishing the gzip stream
    int m_nEmptyLz4Fd;
    bool m_bClosed = false;  // by Close or Fail: a second close would write again
};

int CompressorThreads(const CWriteOptions& options)
{
    // A request for 100 threads gives 64; zero or less means the number of cores, to which the
    // limit is not applied here.
    return options.m_nThreads > 0 ? std::min(options.m_nThreads, kMaxCompressorThreads) : AvailableCores();
}

int StartFailure(int error, CReport& report)
{
    // The text carries the actual errno, but the result is the same code whatever the cause.
    report.Error("", "cannot start the compressor threads: " + ErrnoText(error));
    return TSARC_E_NOMEMORY;
}

int Open7zWriter(const CWriteOptions& options, int fd, const std::string& archivePath, CProgress& progress,
                 std::unique_ptr<CEntryWriter>& writer, CReport& report)
{
    const int level = options.m_bLevelSet ? options.m_nLevel : kDefault7zLevel;
    if (level < 0 || level > 9) {
        report.Error("", "compression level " + std::to_string(level) + " is not valid for 7z");
        return TSARC_E_CMDLINE;
    }
    auto sevenZip = std::make_unique<C7zWriter>(fd, level, CompressorThreads(options), options.m_nExpectedBytes,
                                                [&progress](uint64_t backlog) { return progress.Hold(backlog); });
    if (const int error = sevenZip->Open()) {
        report.Error(archivePath, "cannot write the archive: " + ErrnoText(error));
        return error == ENOMEM ? TSARC_E_NOMEMORY : TSARC_E_WRITE;
    }
    writer = std::move(sevenZip);
    return TSARC_OK;
}

} // namespace

int OpenEntryWriter(const CWriteFormat& format, bool single, const CWriteOptions& options, int fd,
                    const std::string& archivePath, CProgress& progress, std::unique_ptr<CEntryWriter>& writer,
                    CReport& report)
{
    if (format.m_nFormat == ARCHIVE_FORMAT_7ZIP)
        return Open7zWriter(options, fd, archivePath, progress, writer, report);

    const bool deflates = format.m_nFormat == ARCHIVE_FORMAT_ZIP || format.m_nFilter == ARCHIVE_FILTER_GZIP;
    const int level = options.m_bLevelSet ? options.m_nLevel : kDefaultDeflateLevel;
    if (deflates && (level < 0 || level > 9)) {
        report.Error("", "compression level " + std::to_string(level) + " is not valid for " + format.m_pszName);
        return TSARC_E_CMDLINE;
    }

    if (format.m_nFormat == ARCHIVE_FORMAT_ZIP) {
        auto zip = std::make_unique<CZipWriter>(fd, level, CompressorThreads(options));
        if (const int error = zip->Start())
            return StartFailure(error, report);
        writer = std::move(zip);
        return TSARC_OK;
    }

    // Declared first so that they go last: the archive may still write into them when freed.
    std::unique_ptr<CFileOutput> file;
    std::unique_ptr<CGzipWriter> gzip;
    std::unique_ptr<CZstdSink> zstd;
    std::unique_ptr<CXzSink> xz;
    CWriteArchive archive(archive_write_new());
    if (!archive) {
        report.Error("", ErrnoText(ENOMEM));
        return TSARC_E_NOMEMORY;
    }
    std::string error;
    if (format.m_nFilter == ARCHIVE_FILTER_ZSTD)
        zstd = std::make_unique<CZstdSink>(fd);
    if (format.m_nFilter == ARCHIVE_FILTER_XZ)
        xz = std::make_unique<CXzSink>(fd, progress);
    if (!ConfigureWriter(archive.get(), format, single, options, error) || (zstd && !zstd->Configure(options, error))
        || (xz && !xz->Configure(options, format.m_pszName, error))) {
        report.Error("", error);
        return TSARC_E_CMDLINE;
    }
    errno = 0;
    int rc;
    if (format.m_nFilter == ARCHIVE_FILTER_GZIP) {
        gzip = std::make_unique<CGzipWriter>(fd, level, CompressorThreads(options));
        if (const int startError = gzip->Start())
            return StartFailure(startError, report);
        rc = gzip->Open(archive.get());
    } else if (zstd) {
        rc = zstd->Open(archive.get());
    } else if (xz) {
        rc = xz->Open(archive.get());
    } else {
        file = std::make_unique<CFileOutput>(fd);
        rc = file->Open(archive.get());
    }
    if (rc != ARCHIVE_OK) {
        report.Error(archivePath, ArchiveFailureText(archive.get(), "cannot write the archive", errno));
        return archive_errno(archive.get()) == ENOMEM ? TSARC_E_NOMEMORY : TSARC_E_WRITE;
    }
    const int emptyLz4Fd = WritesEmptyLz4Itself(format, single, options) ? fd : -1;
    writer = std::make_unique<CLibarchiveWriter>(std::move(archive), std::move(file), std::move(gzip), std::move(zstd),
                                                 std::move(xz), emptyLz4Fd);
    return TSARC_OK;
}

} // namespace tsarc
