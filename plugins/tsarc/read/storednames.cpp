#include "plugins/tsarc/read/storednames.h"

#include <zlib.h>

#include <algorithm>
#include <string_view>

namespace tsarc {

namespace {

constexpr int64_t kTarBlock = 512;
// What is looked through for the headers before an entry's own: libarchive takes pax
// records of up to 1 MB, a zip header may take 128 KiB. Near headers are tried first; they
// are by far the common case.
constexpr int64_t kNearReach = 4096;
constexpr int64_t kPaxReach = (1 << 20) + 4 * kTarBlock;
constexpr int64_t kLinkReach = 4096;

bool ParseOctal(std::string_view field, int64_t& value)
{
    value = 0;
    size_t at = 0;
    while (at < field.size() && field[at] == ' ')
        ++at;
    const size_t first = at;
    for (; at < field.size() && field[at] >= '0' && field[at] <= '7'; ++at) {
        if (value > (INT64_MAX >> 3))
            return false;
        value = value * 8 + (field[at] - '0');
    }
    return at > first && (at == field.size() || field[at] == ' ' || field[at] == '\0');
}

// True when `block` is a tar header whose checksum holds.
bool IsTarHeader(std::string_view block)
{
    int64_t stored;
    if (!ParseOctal(block.substr(148, 8), stored))
        return false;
    int64_t unsignedSum = 0;
    int64_t signedSum = 0;
    for (size_t i = 0; i < static_cast<size_t>(kTarBlock); ++i) {
        const char c = i >= 148 && i < 156 ? ' ' : block[i];
        unsignedSum += static_cast<unsigned char>(c);
        signedSum += static_cast<signed char>(c);
    }
    return stored == unsignedSum || stored == signedSum;
}

// The records of a pax extended header: "LENGTH KEY=VALUE\n" each.
void ParsePaxRecords(std::string_view records, std::string& path, std::string& linkPath)
{
    std::string sparseName;
    while (!records.empty()) {
        const size_t space = records.find(' ');
        int64_t length = 0;
        for (size_t i = 0; i < space && space != std::string_view::npos; ++i) {
            if (records[i] < '0' || records[i] > '9' || length > 1 << 24)
                return;
            length = length * 10 + (records[i] - '0');
        }
        if (space == std::string_view::npos || length <= static_cast<int64_t>(space) + 1
            || length > static_cast<int64_t>(records.size()) || records[static_cast<size_t>(length) - 1] != '\n')
            return;
        const std::string_view record = records.substr(space + 1, static_cast<size_t>(length) - space - 2);
        records.remove_prefix(static_cast<size_t>(length));
        const size_t equals = record.find('=');
        if (equals == std::string_view::npos)
            return;
        const std::string_view key = record.substr(0, equals);
        const std::string_view value = record.substr(equals + 1);
        if (key == "path")
            path = value;
        else if (key == "linkpath")
            linkPath = value;
        else if (key == "GNU.sparse.name")
            sparseName = value;
    }
    // libarchive names a GNU sparse file by this record over "path".
    if (!sparseName.empty())
        path = sparseName;
}

// Finds, in `window` (which ends with the entry's own header), the header whose data ends
// right where the block at `end` starts.
bool FindHeaderBefore(std::string_view window, int64_t end, int64_t& at, int64_t& size)
{
    for (at = end - kTarBlock; at >= 0; at -= kTarBlock) {
        const std::string_view block = window.substr(static_cast<size_t>(at), kTarBlock);
        if (!IsTarHeader(block) || !ParseOctal(block.substr(124, 12), size))
            continue;
        if (at + kTarBlock + (size + kTarBlock - 1) / kTarBlock * kTarBlock == end)
            return true;
    }
    return false;
}

bool FindPaxHeader(std::string_view window, std::string& path, std::string& linkPath)
{
    int64_t end = static_cast<int64_t>(window.size()) - kTarBlock;
    if (end < 0 || !IsTarHeader(window.substr(static_cast<size_t>(end))))
        return false;
    // GNU long names and links may stand between the pax header and the entry's own.
    for (int step = 0; step < 3; ++step) {
        int64_t at;
        int64_t size;
        if (!FindHeaderBefore(window, end, at, size))
            return false;
        const char type = window[static_cast<size_t>(at) + 156];
        if (type == 'x' || type == 'X') {
            ParsePaxRecords(window.substr(static_cast<size_t>(at + kTarBlock), static_cast<size_t>(size)), path,
                            linkPath);
            return true;
        }
        if (type != 'L' && type != 'K')
            return false;
        end = at;
    }
    return false;
}

size_t Le16(std::string_view data, size_t at)
{
    return static_cast<unsigned char>(data[at]) | static_cast<size_t>(static_cast<unsigned char>(data[at + 1])) << 8;
}

uint32_t Le32(std::string_view data, size_t at)
{
    return static_cast<uint32_t>(Le16(data, at) | Le16(data, at + 2) << 16);
}

// The name an Info-ZIP Unicode Path field in `extra` gives: version 1, the CRC32 of the
// header's own name (else the field is stale), then the name in UTF-8. False when there is
// none that fits; `name` holds the header's name and gets the field's.
bool UnicodePath(std::string_view extra, std::string& name)
{
    constexpr size_t kFixed = 9;  // id, size, version, CRC
    for (size_t at = 0; at + 4 <= extra.size();) {
        const size_t size = Le16(extra, at + 2);
        if (at + 4 + size > extra.size())
            return false;
        if (Le16(extra, at) == 0x7075 && size + 4 >= kFixed && extra[at + 4] == 1
            && Le32(extra, at + 5)
                == static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(name.data()), static_cast<uInt>(name.size())))) {
            name = extra.substr(at + kFixed, size + 4 - kFixed);
            return true;
        }
        at += 4 + size;
    }
    return false;
}

} // namespace

bool ReadLzhUtf8Names(const CContentRead& read, std::vector<std::string>& names)
{
    constexpr uint32_t kUtf8CodePage = 65001;
    int64_t at = 0;
    for (;;) {
        std::string base(26, '\0');
        if (!read(at, base.data(), 1) || base[0] == '\0')
            return true;  // the end marker, or the file's end
        if (!read(at, base.data(), base.size()) || base[2] != '-' || base[6] != '-')
            return false;
        const int level = static_cast<unsigned char>(base[20]);
        const int64_t packed = Le32(base, 7);
        int64_t headerSize;
        int64_t extAt;
        std::string fileName;
        if (level == 0 || level == 1) {
            headerSize = static_cast<unsigned char>(base[0]) + 2;
            const size_t nameLength = static_cast<unsigned char>(base[21]);
            std::string header(static_cast<size_t>(headerSize), '\0');
            if (22 + nameLength > header.size() || !read(at, header.data(), header.size()))
                return false;
            fileName = header.substr(22, nameLength);
            extAt = at + headerSize - 2;  // level 1: the first extended header's size
        } else if (level == 2) {
            headerSize = static_cast<int64_t>(Le16(base, 0));
            extAt = at + 24;
        } else {
            return false;
        }
        // The extended headers lie within the header (level 2) or the packed data (level 1).
        const int64_t extLimit = level == 2 ? headerSize - 24 : packed;
        if (headerSize < 24)
            return false;
        std::string folder;
        uint32_t codePage = 0;
        int64_t extBytes = 0;
        if (level > 0) {
            for (;;) {
                std::string sizeField(2, '\0');
                if (!read(extAt, sizeField.data(), 2))
                    return false;
                const size_t size = Le16(sizeField, 0);
                if (size == 0)
                    break;
                extBytes += static_cast<int64_t>(size);
                if (size < 3 || extBytes > extLimit)
                    return false;
                std::string ext(size, '\0');
                if (!read(extAt, ext.data(), size))
                    return false;
                const std::string_view data = std::string_view(ext).substr(3);
                if (ext[2] == '\x01')
                    fileName = data;
                else if (ext[2] == '\x02')
                    folder = data;
                else if (ext[2] == '\x46' && data.size() >= 4)
                    codePage = Le32(data, 0);
                extAt += static_cast<int64_t>(size);
            }
        }
        std::replace(folder.begin(), folder.end(), '\xFF', '/');
        names.push_back(codePage == kUtf8CodePage ? folder + fileName : std::string());
        // A level 1 header's packed size counts its extended headers; level 2's header size does.
        at += headerSize + packed;
    }
}

bool ReadCabUtf8Names(const CContentRead& read, std::vector<std::string>& names)
{
    constexpr size_t kFileRecord = 16;  // sizes, folder, date, time, attributes; then the name
    constexpr unsigned kNameIsUtf8 = 0x80;
    std::string header(36, '\0');
    if (!read(0, header.data(), header.size()) || header.compare(0, 4, "MSCF") != 0)
        return false;
    const size_t files = Le16(header, 28);
    int64_t at = Le32(header, 16);
    std::string window;  // bytes from `at` on
    for (size_t i = 0; i < files; ++i) {
        size_t end = window.size() > kFileRecord ? window.find('\0', kFileRecord) : std::string::npos;
        if (end == std::string::npos) {
            // As much as the file holds, up to 64 KiB: found by halving the range.
            size_t size = 64 * 1024;
            window.assign(size, '\0');
            if (!read(at, window.data(), size)) {
                size_t readable = 0;
                for (size_t unreadable = size; unreadable - readable > 1;) {
                    const size_t middle = readable + (unreadable - readable) / 2;
                    (read(at, window.data(), middle) ? readable : unreadable) = middle;
                }
                size = readable;
                if (size > 0 && !read(at, window.data(), size))
                    return false;
            }
            window.resize(size);
            end = window.find('\0', kFileRecord);
            if (size <= kFileRecord || end == std::string::npos)
                return false;
        }
        std::string name = window.substr(kFileRecord, end - kFileRecord);
        std::replace(name.begin(), name.end(), '\\', '/');
        names.push_back(Le16(window, 14) & kNameIsUtf8 ? name : std::string());
        at += static_cast<int64_t>(end + 1);
        window.erase(0, end + 1);
    }
    return true;
}

bool ReadPaxNames(const CContentRead& read, int64_t dataStart, std::string& path, std::string& linkPath)
{
    if (dataStart < kTarBlock || dataStart % kTarBlock != 0)
        return false;
    for (const int64_t reach : {kNearReach, kPaxReach}) {
        const int64_t from = std::max<int64_t>(0, dataStart - reach);
        std::string window(static_cast<size_t>(dataStart - from), '\0');
        if (read(from, window.data(), window.size()) && FindPaxHeader(window, path, linkPath))
            return true;
        if (from == 0)
            break;
    }
    return false;
}

bool ReadZipLocalHeader(const CContentRead& read, int64_t position, bool afterData, CZipLocalHeader& header)
{
    // A local header: 30 bytes, then the name and the extra field of up to 65535 bytes each;
    // a link's target is shorter than PATH_MAX. The nearest header is the same in a near
    // window as in the widest, and a near one is all most entries need.
    constexpr int64_t kFixedSize = 30;
    const int64_t mostSize = kFixedSize + 2 * 65535 + (afterData ? kLinkReach : 0);
    if (position < kFixedSize)
        return false;
    for (const int64_t reach : {kNearReach, mostSize}) {
        const int64_t from = std::max<int64_t>(0, position - reach);
        std::string window(static_cast<size_t>(position - from), '\0');
        if (!read(from, window.data(), window.size()))
            return false;
        for (size_t at = window.size() - kFixedSize + 1; at-- > 0;) {
            if (window.compare(at, 4, "PK\x03\x04") != 0)
                continue;
            const size_t nameLength = Le16(window, at + 26);
            const size_t extraLength = Le16(window, at + 28);
            const size_t dataStart = at + kFixedSize + nameLength + extraLength;
            if (dataStart > window.size())
                continue;
            std::string name = window.substr(at + kFixedSize, nameLength);
            if (!(Le16(window, at + 6) & 0x0800)
                && !UnicodePath(std::string_view(window).substr(at + kFixedSize + nameLength, extraLength), name))
                continue;
            const int64_t size = static_cast<int64_t>(Le16(window, at + 18) | Le16(window, at + 20) << 16);
            // Method 0 stores; flag bit 3 puts the sizes after the data; 0xFFFFFFFF defers to Zip64.
            const bool stored = Le16(window, at + 8) == 0 && !(Le16(window, at + 6) & 0x0008) && size != 0xFFFFFFFF;
            const size_t end = dataStart + (afterData && stored ? static_cast<size_t>(size) : 0);
            if (end != window.size())
                continue;
            header.m_strName = std::move(name);
            header.m_nDataStart = from + static_cast<int64_t>(dataStart);
            header.m_nStoredSize = stored ? size : -1;
            return true;
        }
        if (from == 0)
            break;
    }
    return false;
}

} // namespace tsarc
