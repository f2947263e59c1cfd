#include "plugins/tsarc/read/rarcheck.h"

#include "plugins/tsarc/handles.h"
#include "plugins/tsarc/names.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace tsarc {

namespace {

// The two differ in the seventh byte (0 against 1), so a search for one never hits the other. Both
// hold zero bytes, so their lengths are passed along rather than measured as strings.
constexpr char kRar4Signature[] = "Rar!\x1A\x07\x00";
constexpr char kRar5Signature[] = "Rar!\x1A\x07\x01\x00";
// A self-extracting archive starts with a program; the signature follows it.
constexpr int64_t kSfxLimit = 4 << 20;
// RAR 5 limits a header to 2 MiB.
constexpr uint64_t kRar5HeaderLimit = 2 << 20;

uint32_t Le(const unsigned char* p, int bytes)
{
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | p[i];
    return value;
}

uint32_t Crc32(const unsigned char* p, size_t size)
{
    return static_cast<uint32_t>(crc32(0, p, static_cast<uInt>(size)));
}

bool ReadAt(int fd, int64_t offset, size_t size, std::vector<unsigned char>& out)
{
    out.resize(size);
    return ReadFullyAt(fd, offset, out.data(), size);
}

// Offset just past the signature, or -1.
int64_t FindSignature(int fd, const char* signature, size_t length)
{
    std::vector<unsigned char> chunk;
    constexpr size_t kChunk = 64 * 1024;
    // Chunks overlap by the signature's length, so one that straddles a chunk's end is found whole
    // in the next. For RAR 4 the second chunk starts at 65536 - 7 = 65529.
    for (int64_t at = 0; at < kSfxLimit; at += kChunk - length) {
        chunk.resize(kChunk);
        const ssize_t n = pread(fd, chunk.data(), kChunk, at);
        if (n < static_cast<ssize_t>(length))
            return -1;
        const auto end = chunk.begin() + n;
        const auto hit = std::search(chunk.begin(), end, signature, signature + length);
        if (hit != end)
            return at + (hit - chunk.begin()) + static_cast<int64_t>(length);
    }
    return -1;
}

// A RAR 4 name with the Unicode flag: the name in the OEM code page, a zero byte, and the
// UTF-16 name encoded against it: a high byte shared by many characters, then groups of
// four two-bit codes, each code saying how the next character is given (its low byte
// alone; its low byte with the shared high byte; both bytes; or a run taken from the OEM
// name, as it is or shifted by a correction with the high byte). Without the zero byte the
// field is UTF-8. In UTF-8 with "/" between folders; empty when it cannot be decoded.
std::string Rar4UnicodeName(const unsigned char* field, size_t size)
{
    const unsigned char* zero = static_cast<const unsigned char*>(std::memchr(field, 0, size));
    std::string name;
    if (!zero) {
        name.assign(reinterpret_cast<const char*>(field), size);
    } else {
        const size_t oemSize = static_cast<size_t>(zero - field);
        const unsigned char* enc = zero + 1;
        const size_t encSize = size - oemSize - 1;
        std::u16string units;
        size_t at = 1;
        const unsigned highByte = encSize > 0 ? enc[0] : 0;
        unsigned flags = 0;
        int flagBits = 0;
        while (at < encSize) {
            if (flagBits == 0) {
                flags = enc[at++];
                flagBits = 8;
                continue;
            }
            switch ((flags >> 6) & 0x03) {
            case 0:
                units += static_cast<char16_t>(enc[at++]);
                break;
            case 1:
                units += static_cast<char16_t>(enc[at++] | highByte << 8);
                break;
            case 2:
                if (at + 1 >= encSize)
                    return {};
                units += static_cast<char16_t>(enc[at] | enc[at + 1] << 8);
                at += 2;
                break;
            default: {
                const unsigned length = enc[at++];
                unsigned correction = 0;
                if (length & 0x80) {
                    if (at >= encSize)
                        return {};
                    correction = enc[at++];
                }
                for (unsigned n = (length & 0x7F) + 2; n > 0 && units.size() < oemSize; --n) {
                    const unsigned char oem = field[units.size()];
                    units += static_cast<char16_t>(length & 0x80 ? ((oem + correction) & 0xFF) | highByte << 8 : oem);
                }
                break;
            }
            }
            flags = (flags << 2) & 0xFF;
            flagBits -= 2;
        }
        if (!AppendUtf16AsUtf8(units, name))
            return {};
    }
    if (!IsValidUtf8(name))
        return {};
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

// RAR 4: blocks of HEAD_CRC(2) HEAD_TYPE(1) HEAD_FLAGS(2) HEAD_SIZE(2), then for file
// headers PACK_SIZE(4) UNP_SIZE(4) HOST_OS(1) FILE_CRC(4) FTIME(4) UNP_VER(1) METHOD(1)
// NAME_SIZE(2) ATTR(4) and, with flag 0x100, the high halves of both sizes.
void ReadRar4(int fd, int64_t at, int64_t fileSize, CRarLayout& layout)
{
    std::vector<unsigned char> h;
    for (;;) {
        if (at == fileSize)
            layout.m_bWhole = true;
        if (!ReadAt(fd, at, 7, h))
            return;
        const unsigned type = h[2];
        const uint32_t flags = Le(&h[3], 2);
        const uint32_t size = Le(&h[5], 2);
        if (type == 0x7B) {
            layout.m_bEnded = layout.m_bWhole = true;
            return;
        }
        if (size < 7 || !ReadAt(fd, at, size, h))
            return;
        uint64_t extra = 0;
        if (type == 0x74) {
            if (size < 32 || (Crc32(&h[2], size - 2) & 0xFFFF) != Le(&h[0], 2))
                return;
            const bool large = (flags & 0x100) && size >= 40;
            extra = Le(&h[7], 4) | (large ? uint64_t(Le(&h[32], 4)) << 32 : 0);
            CRarFile file;
            file.m_nHeader = at;
            file.m_nData = at + size;
            file.m_nPacked = extra;
            file.m_nUnpacked = Le(&h[11], 4) | (large ? uint64_t(Le(&h[36], 4)) << 32 : 0);
            file.m_bStored = h[25] == 0x30;
            const bool folder = (flags & 0xE0) == 0xE0;
            const bool split = flags & 0x03;
            const bool encrypted = flags & 0x04;
            file.m_bHasCrc = !folder && !split && !encrypted;
            file.m_nCrc = Le(&h[16], 4);
            const size_t nameAt = large ? 40 : 32;
            const size_t nameSize = Le(&h[26], 2);
            if ((flags & 0x200) && nameAt + nameSize <= size)
                file.m_strName = Rar4UnicodeName(&h[nameAt], nameSize);
            layout.m_arrFiles.push_back(file);
        } else if (flags & 0x8000) {
            if (size < 11)
                return;
            extra = Le(&h[7], 4);
        }
        at += size + static_cast<int64_t>(extra);
    }
}

// RAR 5 variable-length integer: 7 bits a byte, lowest first.
bool Vint(const std::vector<unsigned char>& h, size_t& pos, uint64_t& value)
{
    // Bytes 96 01 give 0x16 + (1 << 7) = 150. False means that the bytes ran out or that a tenth
    // byte still asked for more; `pos` has moved on even then.
    value = 0;
    for (int shift = 0; shift < 64 && pos < h.size(); shift += 7) {
        const unsigned char c = h[pos++];
        value |= uint64_t(c & 0x7F) << shift;
        if (!(c & 0x80))
            return true;
    }
    return false;
}

// RAR 5: blocks of CRC32(4), header size (vint), then the header: type, flags, [extra area
// size], [data size], the type's own fields, the extra area. A file header's own fields:
// file flags, unpacked size, attributes, [mtime(4)], [data CRC32(4)], compression info,
// host OS, name length, name.
void ReadRar5(int fd, int64_t at, int64_t fileSize, CRarLayout& layout)
{
    std::vector<unsigned char> h;
    for (;;) {
        if (at == fileSize)
            layout.m_bWhole = true;
        if (!ReadAt(fd, at, 4, h))
            return;
        std::vector<unsigned char> sizeBytes;
        if (!ReadAt(fd, at + 4, 3, sizeBytes) && !ReadAt(fd, at + 4, 1, sizeBytes))
            return;
        size_t pos = 0;
        uint64_t headerSize;
        if (!Vint(sizeBytes, pos, headerSize) || headerSize == 0 || headerSize > kRar5HeaderLimit)
            return;
        const size_t checked = pos + static_cast<size_t>(headerSize);
        std::vector<unsigned char> header;
        if (!ReadAt(fd, at + 4, checked, header) || Crc32(header.data(), checked) != Le(&h[0], 4))
            return;
        uint64_t type, flags, extraSize = 0, dataSize = 0;
        if (!Vint(header, pos, type) || !Vint(header, pos, flags)
            || ((flags & 0x01) && !Vint(header, pos, extraSize))
            || ((flags & 0x02) && !Vint(header, pos, dataSize)))
            return;
        if (type == 5) {
            layout.m_bEnded = layout.m_bWhole = true;
            return;
        }
        if (type == 4)  // encrypted headers follow: nothing more can be read
            return;
        if (type == 2) {
            uint64_t fileFlags, unpacked, attributes, compression;
            if (!Vint(header, pos, fileFlags) || !Vint(header, pos, unpacked) || !Vint(header, pos, attributes))
                return;
            if (fileFlags & 0x02)
                pos += 4;
            CRarFile file;
            file.m_nHeader = at;
            file.m_nUnpacked = unpacked;
            if (fileFlags & 0x04) {
                if (pos + 4 > header.size())
                    return;
                file.m_nCrc = Le(&header[pos], 4);
                pos += 4;
            }
            if (!Vint(header, pos, compression))
                return;
            file.m_bStored = ((compression >> 7) & 0x07) == 0;
            uint64_t hostOs, nameLength;
            if (Vint(header, pos, hostOs) && Vint(header, pos, nameLength) && nameLength <= header.size() - pos)
                file.m_strName.assign(header.begin() + static_cast<long>(pos),
                                      header.begin() + static_cast<long>(pos + nameLength));
            // An encryption record (type 1) in the extra area: the CRC is then keyed.
            bool encrypted = false;
            if (extraSize > 0 && extraSize <= header.size()) {
                size_t extra = header.size() - static_cast<size_t>(extraSize);
                uint64_t recordSize, recordType;
                while (extra < header.size() && Vint(header, extra, recordSize)) {
                    const size_t start = extra;
                    if (!Vint(header, extra, recordType))
                        break;
                    encrypted = encrypted || recordType == 1;
                    extra = start + static_cast<size_t>(recordSize);
                }
            }
            const bool folder = fileFlags & 0x01;
            const bool split = flags & 0x18;
            file.m_bHasCrc = (fileFlags & 0x04) && !folder && !split && !encrypted;
            layout.m_arrFiles.push_back(file);
        }
        at += 4 + static_cast<int64_t>(checked) + static_cast<int64_t>(dataSize);
    }
}

} // namespace

// True means only that a signature was found and the file's size could be read. A walk stopped by
// damage still returns true, with the headers gathered up to there.
bool ReadRarLayout(int fd, bool rar5, CRarLayout& layout)
{
    layout = CRarLayout();
    const int64_t start = rar5 ? FindSignature(fd, kRar5Signature, 8) : FindSignature(fd, kRar4Signature, 7);
    if (start < 0)
        return false;
    struct stat st;
    if (fstat(fd, &st) != 0)
        return false;
    if (rar5)
        ReadRar5(fd, start, st.st_size, layout);
    else
        ReadRar4(fd, start, st.st_size, layout);
    return true;
}

void CRarCheck::Start(struct archive* a, int fd)
{
    const int format = archive_format(a);
    m_bActive = false;
    if (archive_filter_code(a, 0) != ARCHIVE_FILTER_NONE)
        return;
    if (format != ARCHIVE_FORMAT_RAR && format != ARCHIVE_FORMAT_RAR_V5)
        return;
    m_bRar5 = format == ARCHIVE_FORMAT_RAR_V5;
    m_fd = fd;
    m_bActive = ReadRarLayout(fd, m_bRar5, m_layout);
    m_nNext = 0;
}

bool CRarCheck::BeginEntry(struct archive* a, struct archive_entry* entry, std::string& error)
{
    m_pFile = nullptr;
    m_pHeader = nullptr;
    if (!m_bActive)
        return true;
    // libarchive starts each header at or before the entry's own header (it may first
    // step over service blocks).
    const int64_t from = archive_read_header_position(a);
    const auto& files = m_layout.m_arrFiles;
    size_t i = m_nNext;
    while (i < files.size() && files[i].m_nHeader < from)
        ++i;
    const bool sizeMatches = i < files.size()
        && (!archive_entry_size_is_set(entry) || archive_entry_filetype(entry) != AE_IFREG
            || files[i].m_nUnpacked == static_cast<uint64_t>(archive_entry_size(entry)));
    if (!sizeMatches) {
        error = "the entry's header is damaged: its CRC cannot be checked";
        return false;
    }
    m_nNext = i + 1;
    m_pHeader = &files[i];
    if (!m_bRar5 && archive_entry_filetype(entry) == AE_IFLNK)
        return CheckLink(files[i], error);
    if (files[i].m_bHasCrc && files[i].m_bStored && archive_entry_filetype(entry) == AE_IFREG) {
        m_pFile = &files[i];
        m_nCrc = 0;
        m_nPosition = 0;
    }
    return true;
}

bool CRarCheck::CheckLink(const CRarFile& file, std::string& error) const
{
    // A target longer than any path is no target.
    constexpr uint64_t kMostTarget = 64 * 1024;
    if (!file.m_bHasCrc)
        return true;
    std::vector<unsigned char> target;
    if (file.m_nPacked > kMostTarget || !ReadAt(m_fd, file.m_nData, static_cast<size_t>(file.m_nPacked), target)
        || Crc32(target.data(), target.size()) != file.m_nCrc) {
        error = "the link's target is damaged: it does not match its checksum";
        return false;
    }
    return true;
}

void CRarCheck::Data(const void* block, size_t size, int64_t offset)
{
    if (!m_pFile)
        return;
    static const unsigned char kZeros[4096] = {};
    // A gap before the block counts as zeros in the CRC: from 0 to 10000 it is fed in steps of
    // 4096, 4096 and 1808.
    while (m_nPosition < offset) {
        const size_t gap = static_cast<size_t>(std::min<int64_t>(offset - m_nPosition, sizeof kZeros));
        m_nCrc = static_cast<uint32_t>(crc32(m_nCrc, kZeros, static_cast<uInt>(gap)));
        m_nPosition += static_cast<int64_t>(gap);
    }
    m_nCrc = static_cast<uint32_t>(crc32(m_nCrc, static_cast<const unsigned char*>(block), static_cast<uInt>(size)));
    m_nPosition += static_cast<int64_t>(size);
}

bool CRarCheck::EndEntry(std::string& error)
{
    if (!m_pFile)
        return true;
    const bool good = m_nCrc == m_pFile->m_nCrc;
    m_pFile = nullptr;
    if (!good)
        error = "CRC error: the stored data does not match its checksum";
    return good;
}

bool CRarCheck::Finish(std::string& error) const
{
    // The walkers set m_bWhole together with m_bEnded, so a RAR 4 archive passes either with an
    // end header or by ending exactly between blocks.
    if (!m_bActive || (m_bRar5 ? m_layout.m_bEnded : m_layout.m_bWhole))
        return true;
    error = m_bRar5 ? "the archive ends before its end-of-archive header: it is truncated or damaged"
                    : "the archive ends inside a header: it is truncated or damaged";
    return false;
}

} // namespace tsarc
