#pragma once

#include "plugins/tsarc/handles.h"
#include "plugins/tsarc/read/decompressor.h"
#include "plugins/tsarc/read/entrynames.h"
#include "plugins/tsarc/read/rarcheck.h"
#include "plugins/tsarc/read/source.h"
#include "plugins/tsarc/tsarc.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

struct archive_entry;

namespace tsarc {

class CNameDecoder;
class CReport;
struct CCommand;

// An archive being read, its format found from the content: the archive x extracts and
// the old archive u keeps entries of. Every failure is reported and returned as a TSARC_E
// code. A compressed archive is read in two layers (CDecompressor), so that its stream
// can be read to its end and checked there after the container inside has ended.
class CArchiveReader
{
public:
    explicit CArchiveReader(CNameDecoder& decoder) : m_names(decoder) {}

    // Opens the archive (a regular file) and reads its first header.
    int Open(const std::string& path, CReport& report);
    // Reads the next header, passing over an ar archive's own indexes with a warning;
    // Entry() is null after the last one.
    int Next(CReport& report);
    // Reads the next block of the current entry's data, at `offset` in the entry; `end`
    // after the last. libarchive reports data that fails its check (a zip entry's CRC)
    // only as a warning: here it is a failure, since the data is wrong. So is data that
    // ends before the size the entry's header gives, but for two cases where the data is
    // whole: the trailing blocks of zeros of a zisofs file, which follow as a hole, and a
    // zip entry whose header size is off by a multiple of 4 GiB while its data passes its
    // CRC, which comes with a warning.
    int ReadData(const void*& block, size_t& size, int64_t& offset, bool& end, CReport& report);
    // Reads the entry's data to its end, handing each block to `take(block, size, offset)`,
    // which returns TSARC_OK to go on or the code that ends the reading.
    template <typename Take>
    int ReadEachBlock(CReport& report, Take&& take)
    {
        for (;;) {
            const void* block;
            size_t size;
            int64_t offset;
            bool end;
            if (const int code = ReadData(block, size, offset, end, report))
                return code;
            if (end)
                return TSARC_OK;
            if (const int code = take(block, size, offset))
                return code;
        }
    }
    // After the last entry: reads a compressed stream to its end and checks what the
    // reader never had to read.
    int Finish(CReport& report);

    struct archive* Handle() const { return m_archive.get(); }
    struct archive_entry* Entry() const { return m_pEntry; }
    // The current entry's name, in UTF-8 whatever the archive held.
    const std::string& Name() const { return m_strName; }
    // True when the current entry's size may be a multiple of 4 GiB more than its data
    // (see ReadData): whoever makes a file of the data must not extend it to that size.
    bool SizeMayOverstate() const;
    // True when the content is a single compressed file rather than an archive.
    bool IsSingleCompressedFile() const { return m_bSingle; }
    std::string FormatName() const;
    // The archive file's size, and how much of it has been read (CArchiveSource::Consumed),
    // at most its size: a reader that seeks reads some parts twice (a zip's directory).
    uint64_t Size() const { return m_nSize; }
    uint64_t Consumed() const { return std::min(m_source.Consumed(), m_nSize); }

    // The failure code of a failed libarchive call on this reader, after reporting it
    // against `name`; `callErrno` is errno right after the call.
    int Failure(const std::string& name, int callErrno, CReport& report) const;

private:
    // Opens the content from its first byte and reads the first header; `singleFile`
    // reads a compressed stream as one file whatever it holds.
    int OpenContent(bool singleFile, CReport& report);
    // Starts the checks of a new entry.
    int BeginEntry(CReport& report);
    // The entry is an ar archive's index of symbols (GNU's "/" or "/SYM64/", BSD's
    // "__.SYMDEF") or of long names (GNU's "//"), which Next passes over.
    bool IsArSymbolIndex() const;
    // The failure of a compressed stream, reported with the reason its reader gave.
    int StreamFailure(CReport& report) const;
    // At the end of the current entry's data: the checks of its size and CRC.
    int EndEntry(CReport& report);

    CEntryNames m_names;
    std::string m_strPath;
    CFileDescriptor m_fd;
    CArchiveSource m_source;
    std::unique_ptr<CDecompressor> m_pDecompressor;  // set for a compressed archive
    CReadArchive m_archive;                          // the container
    CRarCheck m_rarCheck;
    int64_t m_nDataEnd = 0;                          // the current entry's data read so far
    int64_t m_nEntrySize = -1;                       // its size as its header gives it; -1 unknown
    bool m_bHoleGiven = false;                       // its end was handed over as a hole
    struct archive_entry* m_pEntry = nullptr;
    std::string m_strName;
    bool m_bSingle = false;
    uint64_t m_nSize = 0;
};

// The archive of an x command, opened with the names decoded in its -c charset, which
// `decoder` is opened for: TSARC_E_CMDLINE for a charset iconv does not know, else as
// CArchiveReader::Open. `reader` must have been made on `decoder`.
int OpenCommandArchive(const CCommand& command, CNameDecoder& decoder, CArchiveReader& reader, CReport& report);

} // namespace tsarc
