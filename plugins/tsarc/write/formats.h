#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct archive;

namespace tsarc {

// A format the library writes: a container, possibly wrapped in a compression filter.
struct CWriteFormat
{
    const char* m_pszEnding;  // the end of an archive name that selects it, ".tar.gz"
    const char* m_pszName;    // what the report calls it
    int m_nFormat;            // ARCHIVE_FORMAT_ZIP, _7ZIP, _TAR, _CPIO, _ISO9660
    int m_nFilter;            // ARCHIVE_FILTER_*
    bool m_bMayBeSingleFile;  // a bare compression ending (.gz): one regular file alone is
                              // written as a compressed file, anything else as a tar
};

// The format whose ending the file name has, the longest ending winning (".tar.gz" over
// ".gz"); ASCII letters in any case. Null when there is none.
const CWriteFormat* FindWriteFormat(std::string_view fileName);
// The format of "-f NAME": NAME is an ending without its first dot ("tar.gz", "zip").
const CWriteFormat* FindWriteFormatByName(std::string_view name);

struct CWriteOptions
{
    bool m_bLevelSet = false;
    int m_nLevel = 0;
    int m_nThreads = 0;  // 0: one per available core
    uint64_t m_nExpectedBytes = 0;  // the data to be written, as far as it is known
};

// libarchive 3.6's lz4 writer crashes closing a stream it was given no data for: a single
// file of no data compressed with lz4 gets no lz4 filter from libarchive, and the library
// writes the empty lz4 stream itself.
bool WritesEmptyLz4Itself(const CWriteFormat& format, bool single, const CWriteOptions& options);

// Sets up a new libarchive writer for any format but zip and 7z (the library's own).
// `single`: a bare compressed file instead of a tar. False, with `error` set, when
// libarchive refuses an option value (a level out of range). gzip and zstd get no filter
// here: the archive is opened on a CGzipWriter or a CZstdSink.
bool ConfigureWriter(struct archive* a, const CWriteFormat& format, bool single,
                     const CWriteOptions& options, std::string& error);

} // namespace tsarc
