#pragma once

#include <cstdint>
#include <vector>

namespace tsarc {

// Where a zip entry's data lies and what it must be, as the central directory records it.
struct CZipEntryData
{
    int64_t m_nDataStart = 0;  // the end of its local header
    uint16_t m_nMethod = 0;
    uint32_t m_nCrc = 0;
    uint64_t m_nCompressed = 0;
    uint64_t m_nUncompressed = 0;
};

// The central directory of a zip archive, read here from the file's own bytes (its end
// record, Zip64 where a field asks for it, then each file header), so that the check can
// inflate an entry's data itself where libarchive's reader would inflate it on one core.
class CZipDirectory
{
public:
    // False when the file ends in no central directory this reading understands.
    bool Read(int fd);
    // The entry whose local header ends at `dataStart`, as libarchive's reader has just
    // read it: false when none does, or when that header disagrees with the directory in
    // its method or CRC-32.
    bool Find(int fd, int64_t dataStart, CZipEntryData& data) const;

private:
    struct CRecord
    {
        uint64_t m_nLocalOffset = 0;
        uint16_t m_nFlags = 0;
        CZipEntryData m_data;
    };
    std::vector<CRecord> m_arrRecords;  // by local header offset
};

} // namespace tsarc
