#pragma once

#include <cstdint>

namespace tsarc {

class CExpectedEntries;
class CProgress;
class CReport;

// The format the new archive was written in, as the check reads it back.
struct CCheckedFormat
{
    int m_nFormat;  // ARCHIVE_FORMAT_ZIP, _7ZIP, _TAR, _CPIO, _ISO9660
    int m_nFilter;  // ARCHIVE_FILTER_*
    bool m_bSingle; // a bare compressed file: its data is all it holds
    int m_nThreads; // how many threads may read it back; 0: one per available core
};

// Reads the complete new archive in `fd` (open for reading; its position is left alone)
// back with libarchive's reader, which shares nothing with the library's writers, and
// compares it with what the writer was given: every entry once, with its name byte for
// byte, type, permission bits, link target, modification time, size and data, as far as
// the format holds each (tsarc.h). Returns TSARC_OK, or TSARC_E_VERIFY with the first
// difference reported against its entry, TSARC_E_CANCELLED, TSARC_E_NOMEMORY.
// Progress goes on from `done` (what the writing reached), one report per entry and per
// block read, each entry named with ARCHIVER_ENTRY_CHECKING before it.
int CheckArchive(int fd, const CCheckedFormat& format, CExpectedEntries& expected, uint64_t done,
                 CReport& report, CProgress& progress);

} // namespace tsarc
