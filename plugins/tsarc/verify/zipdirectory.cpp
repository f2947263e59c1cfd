/*
 * Reads a zip's central directory into memory and matches entries to it by where their data
 * starts. Read works from the file's end: it finds the end record, follows the Zip64 locator if a
 * field is all ones, then walks the file headers and sorts the records by local header offset.
 * Find depends on that order for its binary search, so Read has to succeed first. Find then reads
 * the local header from the file again and accepts the record only if the two agree.
 */
#include "plugins/tsarc/verify/zipdirectory.h"

#include "plugins/tsarc/handles.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace tsarc {

namespace {

constexpr size_t kEndRecord = 22;
constexpr size_t kZip64Locator = 20;
constexpr size_t kZip64EndRecord = 56;
constexpr size_t kFileHeader = 46;
constexpr size_t kLocalHeader = 30;
// A directory larger than this is left to libarchive's reader alone.
constexpr uint64_t kMostDirectory = 256ull << 20;

// Zip stores numbers with the lowest byte first, so this goes from the last byte down: 0x34 0x12
// gives 0x1234. `bytes` may be at most 8.
uint64_t Little(const unsigned char* at, int bytes)
{
    uint64_t value = 0;
    for (int i = bytes; i-- > 0;)
        value = value << 8 | at[i];
    return value;
}

bool Signature(const unsigned char* at, unsigned char third, unsigned char fourth)
{
    return at[0] == 'P' && at[1] == 'K' && at[2] == third && at[3] == fourth;
}

} // namespace

bool CZipDirectory::Read(int fd)
{
    m_arrRecords.clear();
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(kEndRecord))
        return false;
    const int64_t size = st.st_size;
    // The end record, then a comment of up to 65535 bytes.
    const int64_t tailStart = std::max<int64_t>(0, size - static_cast<int64_t>(kEndRecord + 65535));
    std::string tail(static_cast<size_t>(size - tailStart), '\0');
    if (!ReadFullyAt(fd, tailStart, tail.data(), tail.size()))
        return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(tail.data());
    int64_t end = -1;
    // Goes backwards from the last place where a whole record fits; in a file of 22 bytes that is
    // offset 0 alone. The comment length must lead exactly to the file's end, so the signature's
    // bytes turning up by chance inside a comment are passed over.
    for (size_t at = tail.size() - kEndRecord + 1; at-- > 0;) {
        if (Signature(bytes + at, 5, 6) && at + kEndRecord + Little(bytes + at + 20, 2) == tail.size()) {
            end = static_cast<int64_t>(at);
            break;
        }
    }
    if (end < 0)
        return false;
    const unsigned char* record = bytes + end;
    uint64_t entries = Little(record + 10, 2);
    uint64_t directorySize = Little(record + 12, 4);
    uint64_t directoryOffset = Little(record + 16, 4);
    if (entries == 0xFFFF || directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF) {
        // The locator lies directly before the end record, and its 8 bytes at offset 8 say where
        // the Zip64 end record starts. The position is counted in the file, not in `tail`, because
        // the locator may begin before the part read there.
        const int64_t locator = tailStart + end - static_cast<int64_t>(kZip64Locator);
        unsigned char found[kZip64Locator];
        unsigned char zip64[kZip64EndRecord];
        if (locator < 0 || !ReadFullyAt(fd, locator, found, sizeof found) || !Signature(found, 6, 7)
            || !ReadFullyAt(fd, static_cast<int64_t>(Little(found + 8, 8)), zip64, sizeof zip64)
            || !Signature(zip64, 6, 6))
            return false;
        entries = Little(zip64 + 32, 8);
        directorySize = Little(zip64 + 40, 8);
        directoryOffset = Little(zip64 + 48, 8);
    }
    if (directorySize > kMostDirectory || directoryOffset + directorySize > static_cast<uint64_t>(size))
        return false;
    std::string directory(static_cast<size_t>(directorySize), '\0');
    if (!ReadFullyAt(fd, static_cast<int64_t>(directoryOffset), directory.data(), directory.size()))
        return false;
    const auto* at = reinterpret_cast<const unsigned char*>(directory.data());
    const unsigned char* const directoryEnd = at + directory.size();
    for (uint64_t i = 0; i < entries; ++i) {
        // The fixed 46 bytes have to be there before the three lengths in them can be read; only
        // then can the whole header be checked against the directory's end. A directory holding
        // fewer headers than `entries` fails here.
        if (directoryEnd - at < static_cast<ptrdiff_t>(kFileHeader) || !Signature(at, 1, 2))
            return false;
        const size_t nameLength = Little(at + 28, 2);
        const size_t extraLength = Little(at + 30, 2);
        const size_t commentLength = Little(at + 32, 2);
        if (static_cast<size_t>(directoryEnd - at) < kFileHeader + nameLength + extraLength + commentLength)
            return false;
        CRecord entry;
        entry.m_nFlags = static_cast<uint16_t>(Little(at + 8, 2));
        entry.m_data.m_nMethod = static_cast<uint16_t>(Little(at + 10, 2));
        entry.m_data.m_nCrc = static_cast<uint32_t>(Little(at + 16, 4));
        entry.m_data.m_nCompressed = Little(at + 20, 4);
        entry.m_data.m_nUncompressed = Little(at + 24, 4);
        entry.m_nLocalOffset = Little(at + 42, 4);
        // Zip64: the 64-bit values, in this order, of the fields that hold all ones.
        uint64_t* const wide[] = {&entry.m_data.m_nUncompressed, &entry.m_data.m_nCompressed, &entry.m_nLocalOffset};
        const unsigned char* extra = at + kFileHeader + nameLength;
        // Each extra field is a 2-byte id, a 2-byte size and then its value. Fewer than 4 bytes at
        // the end cannot hold another field and are ignored.
        for (const unsigned char* field = extra; field + 4 <= extra + extraLength;) {
            const size_t fieldSize = Little(field + 2, 2);
            const unsigned char* value = field + 4;
            if (value + fieldSize > extra + extraLength)
                return false;
            if (Little(field, 2) == 0x0001) {
                // Only the values that were all ones are stored, packed without gaps. With the
                // uncompressed size and the local offset all ones and a compressed size of 1000,
                // the field holds 16 bytes: the first 8 go to the uncompressed size, the next 8 to
                // the offset.
                for (uint64_t* target : wide) {
                    if (*target != 0xFFFFFFFF)
                        continue;
                    if (value + 8 > field + 4 + fieldSize)
                        return false;
                    *target = Little(value, 8);
                    value += 8;
                }
            }
            field += 4 + fieldSize;
        }
        m_arrRecords.push_back(entry);
        at += kFileHeader + nameLength + extraLength + commentLength;
    }
    // Headers may stand in the directory in another order than their data in the file, and Find's
    // lower_bound needs them by offset.
    std::sort(m_arrRecords.begin(), m_arrRecords.end(),
              [](const CRecord& a, const CRecord& b) { return a.m_nLocalOffset < b.m_nLocalOffset; });
    return true;
}

bool CZipDirectory::Find(int fd, int64_t dataStart, CZipEntryData& data) const
{
    // The nearest local header before the data.
    auto found = std::lower_bound(m_arrRecords.begin(), m_arrRecords.end(), dataStart,
                                  [](const CRecord& r, int64_t at) { return static_cast<int64_t>(r.m_nLocalOffset) < at; });
    // The search gives the first record at or after `dataStart`, so the one wanted is just before
    // it. With records at 0, 500 and 900 and data at 540 it gives 900, and the step back gives
    // 500.
    if (found == m_arrRecords.begin())
        return false;
    const CRecord& entry = *--found;
    unsigned char local[kLocalHeader];
    if (!ReadFullyAt(fd, static_cast<int64_t>(entry.m_nLocalOffset), local, sizeof local) || !Signature(local, 3, 4))
        return false;
    // The lengths come from the local header itself, as its extra field may differ from the
    // directory's. A header at 500 with a 10-byte name and no extra field ends at 500 + 30 + 10 =
    // 540.
    const int64_t localEnd = static_cast<int64_t>(entry.m_nLocalOffset + kLocalHeader + Little(local + 26, 2)
                                                  + Little(local + 28, 2));
    if (localEnd != dataStart || Little(local + 8, 2) != entry.m_data.m_nMethod)
        return false;
    // Without a data descriptor the local header holds the CRC-32 itself.
    if (!(entry.m_nFlags & 0x0008) && Little(local + 14, 4) != entry.m_data.m_nCrc)
        return false;
    // `data` is set only once every check has passed; a false return leaves it as it was.
    data = entry.m_data;
    data.m_nDataStart = dataStart;
    return true;
}

} // namespace tsarc
