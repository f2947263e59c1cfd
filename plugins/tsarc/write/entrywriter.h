#pragma once

#include <archive.h>

#include <memory>
#include <string>

struct archive_entry;

namespace tsarc {

struct CWriteFormat;
struct CWriteOptions;
class CProgress;
class CReport;

// What a and u write their entries into: one of libarchive's writers, or the library's
// own zip and 7z writers. The calls answer as libarchive's archive_write_* calls do.
class CEntryWriter
{
public:
    virtual ~CEntryWriter() = default;

    // ARCHIVE_OK; ARCHIVE_WARN: written, with a warning; anything less: not written.
    virtual int WriteHeader(struct archive_entry* entry) = 0;
    // The bytes taken, 0 once the size the header gave is reached; negative on failure.
    virtual la_ssize_t WriteData(const void* data, size_t size) = 0;
    // Writes the end of the archive: ARCHIVE_OK or a failure.
    virtual int Close() = 0;
    // After a failure: nothing more reaches the file, not even the end a close would write,
    // and the compressors' memory is freed all the same.
    virtual void Fail() = 0;

    // The last failure or warning: a text as ArchiveFailureText gives one (`what` and the
    // system's text where the writer has no message), and its errno.
    virtual std::string FailureText(const char* what, int callErrno) const = 0;
    virtual int ErrorNumber() const = 0;
    // The ARCHIVE_FORMAT_* written, which tells how hard links are kept.
    virtual int Format() const = 0;
};

// Sets up the writer of `format` on `fd` (a new regular file). Returns TSARC_OK, or a
// failure code with the error reported.
// `progress` hears a compressor that holds data back.
int OpenEntryWriter(const CWriteFormat& format, bool single, const CWriteOptions& options, int fd,
                    const std::string& archivePath, CProgress& progress, std::unique_ptr<CEntryWriter>& writer,
                    CReport& report);

} // namespace tsarc
