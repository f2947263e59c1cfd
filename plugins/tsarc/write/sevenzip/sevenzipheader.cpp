/*
 * Builds the 7z header structures as byte strings in memory; writing them to the archive is left
 * to the caller. The main header describes one folder of packed data and the list of items. When
 * that header is itself packed, an encoded header says where it lies and how to unpack it. The
 * signature header comes last, since it needs the offset, size and CRC of whichever header it
 * points to. Each structure is a nest of sections opened by an id and closed by kEnd, so the order
 * of the calls is the format.
 */
#include "plugins/tsarc/write/sevenzip/sevenzipheader.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>

namespace tsarc {

namespace {

// Property ids of 7z headers.
enum : uint8_t {
    kEnd = 0x00,
    kHeader = 0x01,
    kMainStreamsInfo = 0x04,
    kFilesInfo = 0x05,
    kPackInfo = 0x06,
    kUnpackInfo = 0x07,
    kSubStreamsInfo = 0x08,
    kSize = 0x09,
    kCrc = 0x0A,
    kFolder = 0x0B,
    kCodersUnpackSize = 0x0C,
    kNumUnpackStream = 0x0D,
    kEmptyStream = 0x0E,
    kEmptyFile = 0x0F,
    kName = 0x11,
    kMTime = 0x14,
    kWinAttributes = 0x15,
    kEncodedHeader = 0x17,
};

constexpr uint32_t kAttributeReadOnly = 0x01;
constexpr uint32_t kAttributeDirectory = 0x10;
constexpr uint32_t kAttributeArchive = 0x20;
constexpr uint32_t kAttributeUnixExtension = 0x8000;

// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochDifference = 11644473600;

class CBytes
{
public:
    void Byte(uint8_t value) { m_str.push_back(static_cast<char>(value)); }
    void Raw(std::string_view bytes) { m_str.append(bytes); }
    void Le(uint64_t value, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            Byte(static_cast<uint8_t>(value >> (8 * i)));
    }
    // 7z's numbers: the leading one bits of the first byte count the bytes that follow,
    // which hold the low part, little-endian; the first byte's other bits the high part.
    void Number(uint64_t value)
    {
        // 300 needs one extra byte: the marker is 0x80, the high part 1, and the output 0x81 0x2C.
        // From 2^56 on, the first byte is 0xFF and all eight bytes follow.
        int extra = 0;
        while (extra < 8 && value >= (uint64_t{1} << (7 * (extra + 1))))
            ++extra;
        const uint8_t marker = static_cast<uint8_t>(0xFF00 >> extra);
        // With eight extra bytes the shift would be by 64, which is undefined for a 64-bit value.
        const uint8_t high = extra < 8 ? static_cast<uint8_t>(value >> (8 * extra)) : 0;
        Byte(static_cast<uint8_t>(marker | high));
        Le(value, extra);
    }
    // Bit vectors: the first item in the highest bit of the first byte.
    void Bits(const std::vector<bool>& bits)
    {
        uint8_t byte = 0;
        for (size_t i = 0; i < bits.size(); ++i) {
            if (bits[i])
                byte |= static_cast<uint8_t>(0x80 >> (i % 8));
            if (i % 8 == 7) {
                Byte(byte);
                byte = 0;
            }
        }
        // A last, partly filled byte goes out with its low bits zero: ten items take two bytes.
        if (bits.size() % 8)
            Byte(byte);
    }
    // A files property: its id, then its size, then its data.
    void Property(uint8_t id, const CBytes& data)
    {
        Byte(id);
        // The size stands before the data, which is why callers first build a property whole in a
        // CBytes of its own.
        Number(data.m_str.size());
        Raw(data.m_str);
    }
    const std::string& Str() const { return m_str; }

private:
    std::string m_str;
};

// Describes a single packed stream. `packPos` counts from the end of the 32-byte signature header,
// not from the start of the file.
void WritePackInfo(CBytes& out, uint64_t packPos, uint64_t packedSize)
{
    out.Byte(kPackInfo);
    out.Number(packPos);
    out.Number(1);
    out.Byte(kSize);
    out.Number(packedSize);
    out.Byte(kEnd);
}

// `crc` covers the folder's whole unpacked data. The main header passes null because its CRCs are
// listed per item in the substreams section.
void WriteUnpackInfo(CBytes& out, const C7zFolder& folder, const uint32_t* crc)
{
    out.Byte(kUnpackInfo);
    out.Byte(kFolder);
    out.Number(1);
    out.Byte(0);  // the folders follow here
    out.Number(1);  // one coder, one stream in, one out
    const bool hasProperties = !folder.m_strProperties.empty();
    // The low four bits hold the length of the coder id and 0x20 announces properties: a one-byte
    // id with properties gives 0x21.
    out.Byte(static_cast<uint8_t>(folder.m_strCoderId.size() | (hasProperties ? 0x20 : 0)));
    out.Raw(folder.m_strCoderId);
    if (hasProperties) {
        out.Number(folder.m_strProperties.size());
        out.Raw(folder.m_strProperties);
    }
    out.Byte(kCodersUnpackSize);
    out.Number(folder.m_nUnpackedSize);
    if (crc) {
        out.Byte(kCrc);
        out.Byte(1);  // all defined
        out.Le(*crc, 4);
    }
    out.Byte(kEnd);
}

void AppendUtf16(std::u16string& out, uint32_t c)
{
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        // A surrogate pair carries 20 bits, ten in each half: U+1F600 leaves 0xF600 and becomes
        // D83D DE00.
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
}

// The length of the valid UTF-8 sequence at `p` and its character; 0 when there is none.
size_t DecodeUtf8(const unsigned char* p, size_t left, uint32_t& c)
{
    // Read before `left` is looked at, so the caller must have at least one byte.
    const unsigned char b = p[0];
    size_t length;
    uint32_t least;
    if (b < 0x80) {
        c = b;
        return 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
        length = 2, c = b & 0x1F, least = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3, c = b & 0x0F, least = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4, c = b & 0x07, least = 0x10000;
    } else {
        // Continuation bytes cannot start a sequence, 0xC0 and 0xC1 would only start overlong
        // ones, and 0xF5 and up would pass U+10FFFF.
        return 0;
    }
    if (left < length)
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        c = c << 6 | (p[i] & 0x3F);
    }
    // `least` catches overlong forms: E0 80 80 decodes to 0, below 0x800. Surrogates are refused
    // because they are not characters of their own.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

uint32_t Attributes7z(uint32_t mode)
{
    // The Unix mode travels in the upper 16 bits, flagged by the extension bit: a regular file
    // with mode 0644 (0x81A4) gives 0x81A48020. Read-only is set only when nobody has write
    // permission.
    uint32_t attributes = S_ISDIR(mode) ? kAttributeDirectory : kAttributeArchive;
    if ((mode & 0222) == 0)
        attributes |= kAttributeReadOnly;
    return attributes | kAttributeUnixExtension | (mode & 0xFFFF) << 16;
}

uint64_t Time7z(int64_t seconds, long nanoseconds)
{
    // A time before 1601 would wrap around in the unsigned result, so it becomes 0.
    if (seconds < -kEpochDifference)
        return 0;
    // Counts 100-nanosecond units since 1601; second 0 of 1970 gives 116444736000000000.
    return static_cast<uint64_t>(seconds + kEpochDifference) * 10000000 + static_cast<uint64_t>(nanoseconds) / 100;
}

std::u16string To7zName(std::string_view name)
{
    std::u16string out;
    out.reserve(name.size());
    const auto* p = reinterpret_cast<const unsigned char*>(name.data());
    size_t left = name.size();
    while (left > 0) {
        uint32_t c = 0;
        size_t length = DecodeUtf8(p, left, c);
        if (length == 0) {
            // A byte that is not valid UTF-8 is kept as a private-use character, 0xFF as U+EFFF,
            // and decoding resumes at the next byte. ASCII decodes as itself, so only bytes from
            // 0x80 up come here.
            c = 0xEF00 + *p;
            length = 1;
        }
        AppendUtf16(out, c);
        p += length;
        left -= length;
    }
    return out;
}

// Items with data must stand in the order their data has in the folder, because sizes and CRCs are
// matched to them by position alone. `folder` is null when no item has data.
std::string Build7zHeader(const std::vector<C7zItem>& items, const C7zFolder* folder)
{
    CBytes out;
    out.Byte(kHeader);
    if (folder) {
        out.Byte(kMainStreamsInfo);
        WritePackInfo(out, 0, folder->m_nPackedSize);
        WriteUnpackInfo(out, *folder, nullptr);
        uint64_t streams = 0;
        for (const C7zItem& item : items)
            streams += item.m_bHasData ? 1 : 0;
        out.Byte(kSubStreamsInfo);
        // A reader assumes one stream per folder when the count is absent.
        if (streams != 1) {
            out.Byte(kNumUnpackStream);
            out.Number(streams);
        }
        // Every size but the last, which is what the folder has left.
        if (streams > 1) {
            out.Byte(kSize);
            uint64_t listed = 0;
            // With three data items, `listed` reaches 1, 2 and 3, so the first two sizes are
            // written.
            for (const C7zItem& item : items)
                if (item.m_bHasData && ++listed < streams)
                    out.Number(item.m_nSize);
        }
        out.Byte(kCrc);
        out.Byte(1);  // all defined
        for (const C7zItem& item : items)
            if (item.m_bHasData)
                out.Le(item.m_nCrc, 4);
        // The first end closes the substreams section, the second the main streams section.
        out.Byte(kEnd);
        out.Byte(kEnd);
    }
    if (!items.empty()) {
        out.Byte(kFilesInfo);
        out.Number(items.size());
        // Which items have no data; of those, which are files rather than folders.
        std::vector<bool> emptyStream;
        std::vector<bool> emptyFile;
        bool anyEmptyFile = false;
        // `emptyStream` has a bit for each item, `emptyFile` only for those without data. A file
        // with data, a folder and an empty file give 0,1,1 (0x60) and 0,1 (0x40).
        for (const C7zItem& item : items) {
            emptyStream.push_back(!item.m_bHasData);
            if (!item.m_bHasData) {
                emptyFile.push_back(!item.m_bIsFolder);
                anyEmptyFile = anyEmptyFile || !item.m_bIsFolder;
            }
        }
        const bool anyEmptyStream = !emptyFile.empty();
        if (anyEmptyStream) {
            CBytes bits;
            bits.Bits(emptyStream);
            out.Property(kEmptyStream, bits);
        }
        if (anyEmptyFile) {
            CBytes bits;
            bits.Bits(emptyFile);
            out.Property(kEmptyFile, bits);
        }
        CBytes names;
        names.Byte(0);  // not external
        for (const C7zItem& item : items) {
            for (const char16_t c : To7zName(item.m_strName))
                names.Le(c, 2);
            // The terminating zero is what separates one name from the next.
            names.Le(0, 2);
        }
        out.Property(kName, names);
        std::vector<bool> hasTime;
        for (const C7zItem& item : items)
            hasTime.push_back(item.m_bHasTime);
        const size_t timed = static_cast<size_t>(std::count(hasTime.begin(), hasTime.end(), true));
        if (timed > 0) {
            CBytes times;
            // When only some items have a time, a bit vector tells which, and the times follow
            // without gaps for the others.
            times.Byte(timed == items.size() ? 1 : 0);  // all defined
            if (timed < items.size())
                times.Bits(hasTime);
            times.Byte(0);  // not external
            for (const C7zItem& item : items)
                if (item.m_bHasTime)
                    times.Le(item.m_nTime, 8);
            out.Property(kMTime, times);
        }
        CBytes attributes;
        // All defined, then not external, as for the times.
        attributes.Byte(1);
        attributes.Byte(0);
        for (const C7zItem& item : items)
            attributes.Le(item.m_nAttributes, 4);
        out.Property(kWinAttributes, attributes);
        out.Byte(kEnd);
    }
    out.Byte(kEnd);
    return out.Str();
}

// `folder` describes the packed main header, and `headerCrc` is taken over that header unpacked,
// so a reader can check it after decoding.
std::string Build7zEncodedHeader(uint64_t packPos, const C7zFolder& folder, uint32_t headerCrc)
{
    CBytes out;
    out.Byte(kEncodedHeader);
    WritePackInfo(out, packPos, folder.m_nPackedSize);
    WriteUnpackInfo(out, folder, &headerCrc);
    out.Byte(kEnd);
    return out.Str();
}

std::string Build7zSignatureHeader(uint64_t nextHeaderOffset, uint64_t nextHeaderSize, uint32_t nextHeaderCrc)
{
    // These 20 bytes are built apart because their own CRC stands before them. With the 6-byte
    // signature, 2 version bytes and 4 CRC bytes they make 32, and `nextHeaderOffset` counts from
    // there.
    CBytes start;
    start.Le(nextHeaderOffset, 8);
    start.Le(nextHeaderSize, 8);
    start.Le(nextHeaderCrc, 4);
    CBytes out;
    out.Raw(std::string_view("7z\xBC\xAF\x27\x1C", 6));
    out.Byte(0);  // format version 0.4
    out.Byte(4);
    out.Le(Crc32(start.Str().data(), start.Str().size()), 4);
    out.Raw(start.Str());
    return out.Str();
}

uint32_t Crc32(const void* data, size_t size, uint32_t crc)
{
    // Passing an earlier result as `crc` continues it over the next piece. crc32_z takes a size_t
    // length, so large buffers need no splitting.
    return static_cast<uint32_t>(crc32_z(crc, static_cast<const Bytef*>(data), size));
}

} // namespace tsarc
