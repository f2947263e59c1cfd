#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tsarc {

// One entry of a 7z archive as its header describes it.
struct C7zItem
{
    std::string m_strName;      // "/"-separated, UTF-8 (other bytes are kept, see To7zName)
    bool m_bHasData = false;    // its data is a stream of the folder; else empty or a folder
    bool m_bIsFolder = false;
    uint64_t m_nSize = 0;       // of its data
    uint32_t m_nCrc = 0;        // CRC-32 of its data
    bool m_bHasTime = false;
    uint64_t m_nTime = 0;       // modification time, in 100 ns since 1601 (a FILETIME)
    uint32_t m_nAttributes = 0; // Windows attributes and, above, the Unix mode
};

// A folder of one coder, whose output is one packed stream.
struct C7zFolder
{
    std::string m_strCoderId;    // "\x21" LZMA2, "\x00" copy
    std::string m_strProperties; // the coder's property bytes
    uint64_t m_nPackedSize = 0;
    uint64_t m_nUnpackedSize = 0;
};

// 7z's attributes of a file of `mode` (st_mode), as 7-Zip for Unix stores them: the
// Windows bits (folder, archive, read-only when nobody may write), the flag that says a
// Unix mode follows, and the whole mode in the upper 16 bits.
uint32_t Attributes7z(uint32_t mode);
// A time in 7z's unit: 100 ns since 1601-01-01; earlier times are 0.
uint64_t Time7z(int64_t seconds, long nanoseconds);
// A name in UTF-16LE as 7z stores it, without its terminator. A byte that is not part of
// valid UTF-8 becomes U+EF00 plus the byte, as 7-Zip for Unix keeps such names, so that
// it extracts them with the bytes they had.
std::u16string To7zName(std::string_view name);

// The archive header: the main folder (null when no item has data) with each item's size
// and CRC, then every item's name, time, attributes, and which have no data.
std::string Build7zHeader(const std::vector<C7zItem>& items, const C7zFolder* folder);
// What stands where the header is when the header itself is packed: where the packed
// header lies (`packPos`, from the end of the signature header), how it was packed, and
// the CRC of the header it unpacks to.
std::string Build7zEncodedHeader(uint64_t packPos, const C7zFolder& folder, uint32_t headerCrc);
// The 32 bytes at the start of the archive: where the header lies, from the end of these
// 32 bytes, its size and CRC.
std::string Build7zSignatureHeader(uint64_t nextHeaderOffset, uint64_t nextHeaderSize, uint32_t nextHeaderCrc);

constexpr size_t k7zSignatureHeaderSize = 32;

uint32_t Crc32(const void* data, size_t size, uint32_t crc = 0);

} // namespace tsarc
