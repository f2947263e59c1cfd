#pragma once

#include "plugins/tsarc/write/deflatepool.h"
#include "plugins/tsarc/write/entrywriter.h"
#include "plugins/tsarc/write/outputfile.h"

#include <cstdint>
#include <deque>
#include <string>

namespace tsarc {

// The zip writer of a and u, deflating entries on every core. What it writes: names in
// UTF-8, flagged as such where they are not ASCII; Unix modes and owners; times as DOS
// times and as Unix seconds ("UT" extra field); folders as stored names ending in "/";
// symbolic links as stored entries holding their target; files deflated, or stored at
// level 0, when empty, and when deflate would not shrink one that fits in one of the
// pool's pieces (as Info-ZIP stores them); Zip64 fields wherever a size, an offset or the number of
// entries needs them. The sizes and CRC of each entry are put into its local header once
// its data is written, so no data descriptors follow the data.
class CZipWriter : public CEntryWriter, private CDeflateSink
{
public:
    // `fd`: the new archive, a regular file; `level`: 0-9.
    CZipWriter(int fd, int level, int threads);

    // Starts the workers: 0 or an errno value.
    int Start();

    int WriteHeader(struct archive_entry* entry) override;
    la_ssize_t WriteData(const void* data, size_t size) override;
    int Close() override;
    void Fail() override;
    std::string FailureText(const char* what, int callErrno) const override;
    int ErrorNumber() const override { return m_nError; }
    int Format() const override;

private:
    // Ends the data of the entry being written, if one is: 0 or an errno value.
    int EndOpenEntry();

    // An entry whose data is on its way through the pool.
    struct CEntry
    {
        uint64_t m_nStream = 0;  // its number in the pool
        std::string m_strName;
        std::string m_strLocalExtra;
        std::string m_strCentralExtra;
        uint16_t m_nFlags = 0;
        uint16_t m_nMethod = 0;
        uint32_t m_nDosTime = 0;
        uint32_t m_nExternalAttributes = 0;
        bool m_bZip64Local = false;  // the local header holds 64-bit sizes
        uint64_t m_nLocalOffset = 0;
        bool m_bLocalWritten = false;
        uint32_t m_nCrc = 0;
        uint64_t m_nCompressed = 0;
        uint64_t m_nUncompressed = 0;
    };

    int TakePiece(const CDeflatePiece& piece, const unsigned char* data, size_t size) override;
    int WriteLocalHeader(CEntry& entry);
    int FinishEntry(const CEntry& entry);
    int WriteEnd();
    int Failed(int error);

    COutputFile m_file;
    CDeflatePool m_pool;
    const int m_nLevel;
    std::deque<CEntry> m_arrPending;  // oldest first
    std::string m_strCentral;         // the central directory, as entries are finished
    uint64_t m_nEntries = 0;          // in the central directory
    uint64_t m_nStreams = 0;          // entries handed to the pool
    bool m_bEntryOpen = false;
    int64_t m_nRemaining = 0;         // data the open entry still takes; -1: no limit
    int m_nError = 0;
    std::string m_strError;
};

} // namespace tsarc
