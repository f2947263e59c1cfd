#include "tests/plugins/tsarc/handmade.h"

#include <algorithm>

namespace tsarctest {

namespace {

// 2020-05-17 12:30:00 as MS-DOS packs it: time in the low half, date in the high half.
constexpr uint32_t kDosTime = (12u << 11) | (30u << 5);
constexpr uint32_t kDosDate = ((2020u - 1980u) << 9) | (5u << 5) | 17u;
constexpr uint32_t kUnixTime = 1589718600u;

std::string WithSeparator(std::string name, char separator)
{
    std::replace(name.begin(), name.end(), '/', separator);
    return name;
}

} // namespace

void PutLe(std::string& out, uint32_t value, int bytes)
{
    // Bytes past the value's four are zeros (a shift by 32 or more would be undefined).
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>(i < 4 ? (value >> (8 * i)) & 0xFF : 0);
}

uint32_t Crc32(const std::string& data)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : data) {
        crc ^= c;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

uint16_t Crc16(const std::string& data)
{
    uint16_t crc = 0;
    for (unsigned char c : data) {
        crc ^= c;
        for (int k = 0; k < 8; ++k)
            crc = static_cast<uint16_t>((crc >> 1) ^ (0xA001u & (0u - (crc & 1u))));
    }
    return crc;
}

namespace {

// `unicodePath`: each header holds an ASCII stand-in for the name and the name itself in an
// Info-ZIP Unicode Path field.
std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& namesAndContents, uint16_t flags,
                    bool unicodePath)
{
    std::string zip;
    std::string central;
    for (const auto& [givenName, content] : namesAndContents) {
        std::string name = givenName;
        std::string extra;
        if (unicodePath) {
            for (char& c : name)
                if (static_cast<unsigned char>(c) >= 0x80)
                    c = '_';
            std::string field = "\x01";
            PutLe(field, Crc32(name), 4);
            field += givenName;
            PutLe(extra, 0x7075, 2);
            PutLe(extra, static_cast<uint32_t>(field.size()), 2);
            extra += field;
        }
        const uint32_t offset = static_cast<uint32_t>(zip.size());
        const uint32_t crc = Crc32(content);
        // The fields from the flags to the extra field's length, alike in both headers.
        const auto shared = [&](std::string& out) {
            PutLe(out, flags, 2);
            PutLe(out, 0, 2);        // stored
            PutLe(out, kDosTime, 2);
            PutLe(out, kDosDate, 2);
            PutLe(out, crc, 4);
            PutLe(out, static_cast<uint32_t>(content.size()), 4);
            PutLe(out, static_cast<uint32_t>(content.size()), 4);
            PutLe(out, static_cast<uint32_t>(name.size()), 2);
            PutLe(out, static_cast<uint32_t>(extra.size()), 2);
        };
        zip += "PK\x03\x04";
        PutLe(zip, 20, 2);           // version needed
        shared(zip);
        zip += name;
        zip += extra;
        zip += content;

        central += "PK\x01\x02";
        PutLe(central, 20, 2);       // made by MS-DOS, 2.0
        PutLe(central, 20, 2);
        shared(central);
        PutLe(central, 0, 2);        // comment
        PutLe(central, 0, 2);        // disk
        PutLe(central, 0, 2);        // internal attributes
        PutLe(central, name.ends_with('/') ? 0x10 : 0x20, 4);  // DOS folder or archive bit
        PutLe(central, offset, 4);
        central += name;
        central += extra;
    }
    const uint32_t centralOffset = static_cast<uint32_t>(zip.size());
    zip += central;
    zip += "PK\x05\x06";
    PutLe(zip, 0, 2);
    PutLe(zip, 0, 2);
    PutLe(zip, static_cast<uint32_t>(namesAndContents.size()), 2);
    PutLe(zip, static_cast<uint32_t>(namesAndContents.size()), 2);
    PutLe(zip, static_cast<uint32_t>(central.size()), 4);
    PutLe(zip, centralOffset, 4);
    PutLe(zip, 0, 2);
    return zip;
}

} // namespace

std::string MakeLegacyZip(const std::vector<std::pair<std::string, std::string>>& namesAndContents, uint16_t flags)
{
    return MakeZip(namesAndContents, flags, false);
}

std::string MakeUnicodePathZip(const std::vector<std::pair<std::string, std::string>>& namesAndContents)
{
    return MakeZip(namesAndContents, 0, true);
}

std::string MakeLzh(int level, const std::vector<CHandEntry>& entries, uint32_t codePage)
{
    std::string lzh;
    for (const CHandEntry& entry : entries) {
        const std::string method = entry.m_bFolder ? "-lhd-" : "-lh0-";
        const std::string& content = entry.m_strContent;
        std::string header;
        if (level == 0) {
            const std::string name = WithSeparator(entry.m_strName, '\\') + (entry.m_bFolder ? "\\" : "");
            header += '\0';          // header size, set below
            header += '\0';          // header sum, set below
            header += method;
            PutLe(header, static_cast<uint32_t>(content.size()), 4);
            PutLe(header, static_cast<uint32_t>(content.size()), 4);
            PutLe(header, kDosTime | (kDosDate << 16), 4);
            header += '\x20';        // DOS archive attribute
            header += '\0';          // level
            header += static_cast<char>(name.size());
            header += name;
            PutLe(header, Crc16(content), 2);
            header[0] = static_cast<char>(header.size() - 2);
            unsigned sum = 0;
            for (size_t i = 2; i < header.size(); ++i)
                sum += static_cast<unsigned char>(header[i]);
            header[1] = static_cast<char>(sum & 0xFF);
        } else {
            // The folder part, 0xFF after each folder, and the file part in its own field.
            std::string folder;
            std::string file = entry.m_strName;
            const size_t slash = file.rfind('/');
            if (entry.m_bFolder) {
                folder = file + "/";
                file.clear();
            } else if (slash != std::string::npos) {
                folder = file.substr(0, slash + 1);
                file.erase(0, slash + 1);
            }
            std::replace(folder.begin(), folder.end(), '/', '\xFF');
            const auto extended = [](std::string& out, char type, const std::string& data) {
                PutLe(out, static_cast<uint32_t>(3 + data.size()), 2);
                out += type;
                out += data;
            };
            std::string ext;
            extended(ext, '\x00', std::string(2, '\0'));  // header CRC, set below
            const size_t crcAt = 24 + 3;
            extended(ext, '\x01', file);
            if (!folder.empty())
                extended(ext, '\x02', folder);
            if (codePage) {
                std::string value;
                PutLe(value, codePage, 4);
                extended(ext, '\x46', value);
            }
            PutLe(ext, 0, 2);        // end of the extended headers

            PutLe(header, static_cast<uint32_t>(24 + ext.size()), 2);
            header += method;
            PutLe(header, static_cast<uint32_t>(content.size()), 4);
            PutLe(header, static_cast<uint32_t>(content.size()), 4);
            PutLe(header, kUnixTime, 4);
            header += '\x20';
            header += '\x02';        // level
            PutLe(header, Crc16(content), 2);
            header += 'M';           // made on MS-DOS / Windows
            header += ext;
            const uint16_t crc = Crc16(header);
            header[crcAt] = static_cast<char>(crc & 0xFF);
            header[crcAt + 1] = static_cast<char>(crc >> 8);
        }
        lzh += header;
        lzh += content;
    }
    lzh += '\0';                     // end of the archive
    return lzh;
}

namespace {

// A name as RAR 4 gives it the Unicode flag: an ASCII stand-in, a zero byte, then the
// UTF-16 name encoded with a high byte of 0 and every character as both its bytes.
std::string Rar4UnicodeField(const std::string& utf8)
{
    std::string stand;
    std::u16string units;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        const int more = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        uint32_t code = more == 0 ? c : c & (0x3F >> more);
        for (int k = 1; k <= more; ++k)
            code = code << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += static_cast<size_t>(more) + 1;
        stand += code < 0x80 ? static_cast<char>(code) : '_';
        units += static_cast<char16_t>(code);
    }
    std::string field = stand + '\0' + '\0';
    for (size_t i = 0; i < units.size(); ++i) {
        if (i % 4 == 0)
            field += static_cast<char>(0xAA);  // four characters, each as two bytes
        PutLe(field, units[i], 2);
    }
    return field;
}

std::string MakeRar4Names(const std::vector<CHandEntry>& entries, uint32_t overstated, bool unicode)
{
    // A block's CRC is the low half of the CRC-32 of the block from its type on.
    const auto block = [](std::string body) {
        std::string out;
        PutLe(out, Crc32(body) & 0xFFFF, 2);
        return out + body;
    };
    std::string rar = "Rar!\x1a\x07";
    rar += '\0';

    std::string main;
    main += '\x73';
    PutLe(main, 0, 2);               // flags
    PutLe(main, 13, 2);              // size
    PutLe(main, 0, 6);               // reserved
    rar += block(main);

    for (const CHandEntry& entry : entries) {
        const std::string name = unicode ? Rar4UnicodeField(WithSeparator(entry.m_strName, '\\'))
                                         : WithSeparator(entry.m_strName, '\\');
        const std::string& content = entry.m_strContent;
        std::string file;
        file += '\x74';
        // Always followed by data; a folder has the dictionary bits all set.
        PutLe(file, 0x8000u | (entry.m_bFolder ? 0x00E0u : 0u) | (unicode ? 0x0200u : 0u), 2);
        PutLe(file, static_cast<uint32_t>(32 + name.size()), 2);
        PutLe(file, static_cast<uint32_t>(content.size()), 4);  // packed size
        PutLe(file, static_cast<uint32_t>(content.size()) + overstated, 4);  // unpacked size
        file += entry.m_bLink ? '\x03' : '\x02';  // made on Unix or Win32
        PutLe(file, Crc32(content), 4);
        PutLe(file, kDosTime | (kDosDate << 16), 4);
        file += '\x14';              // version 2.0 unpacks it
        file += '\x30';              // stored
        PutLe(file, static_cast<uint32_t>(name.size()), 2);
        // A Unix mode, or the DOS folder or archive attribute.
        PutLe(file, entry.m_bLink ? 0120777 : entry.m_bFolder ? 0x10 : 0x20, 4);
        file += name;
        rar += block(file);
        rar += content;
    }

    std::string end;
    end += '\x7b';
    PutLe(end, 0x4000, 2);
    PutLe(end, 7, 2);
    rar += block(end);
    return rar;
}

} // namespace

std::string MakeRar4(const std::vector<CHandEntry>& entries, uint32_t overstated)
{
    return MakeRar4Names(entries, overstated, false);
}

std::string MakeRar4Unicode(const std::vector<CHandEntry>& entries)
{
    return MakeRar4Names(entries, 0, true);
}

namespace {

// RAR 5 variable-length integer: 7 bits a byte, lowest first.
std::string Vint(uint64_t value)
{
    std::string out;
    do {
        const unsigned char c = value & 0x7F;
        value >>= 7;
        out += static_cast<char>(value ? c | 0x80 : c);
    } while (value);
    return out;
}

} // namespace

std::string MakeRar5(const std::vector<CHandEntry>& entries, uint32_t overstated)
{
    // A block: the CRC-32 of the header size and header, the header size, the header.
    const auto block = [](const std::string& header) {
        const std::string sized = Vint(header.size()) + header;
        std::string out;
        PutLe(out, Crc32(sized), 4);
        return out + sized;
    };
    std::string rar("Rar!\x1a\x07\x01\x00", 8);
    rar += block(Vint(1) + Vint(0) + Vint(0));  // main header, no flags
    for (const CHandEntry& entry : entries) {
        const std::string& content = entry.m_strContent;
        std::string header = Vint(2) + Vint(entry.m_bFolder ? 0 : 0x02);  // file header, data follows
        if (!entry.m_bFolder)
            header += Vint(content.size());
        header += Vint(entry.m_bFolder ? 0x01 : 0x04);                     // folder, or CRC present
        header += Vint(content.size() + (entry.m_bFolder ? 0 : overstated));
        header += Vint(entry.m_bFolder ? 0x10 : 0x20);                     // DOS folder or archive attribute
        if (!entry.m_bFolder)
            PutLe(header, Crc32(content), 4);
        header += Vint(0) + Vint(0);                                       // stored; made on Windows
        header += Vint(entry.m_strName.size()) + entry.m_strName;
        rar += block(header) + (entry.m_bFolder ? std::string() : content);
    }
    return rar + block(Vint(5) + Vint(0) + Vint(0));                      // end of archive
}

std::string MakeCab(const std::vector<CHandEntry>& entries, bool utf8Names)
{
    std::string files;
    std::string data;
    uint16_t fileCount = 0;
    for (const CHandEntry& entry : entries) {
        if (entry.m_bFolder)
            continue;
        PutLe(files, static_cast<uint32_t>(entry.m_strContent.size()), 4);
        PutLe(files, static_cast<uint32_t>(data.size()), 4);  // offset in the folder's data
        PutLe(files, 0, 2);          // folder 0
        PutLe(files, kDosDate, 2);
        PutLe(files, kDosTime, 2);
        PutLe(files, utf8Names ? 0xA0 : 0x20, 2);  // archive attribute, and the UTF-8 name one
        files += WithSeparator(entry.m_strName, '\\');
        files += '\0';
        data += entry.m_strContent;
        ++fileCount;
    }
    constexpr uint32_t kHeaderSize = 36;
    constexpr uint32_t kFolderSize = 8;
    const uint32_t dataAt = kHeaderSize + kFolderSize + static_cast<uint32_t>(files.size());
    // One data block holds it all: a block may hold up to 32 KiB.
    std::string block;
    PutLe(block, 0, 4);              // no checksum
    PutLe(block, static_cast<uint32_t>(data.size()), 2);
    PutLe(block, static_cast<uint32_t>(data.size()), 2);
    block += data;

    std::string cab = "MSCF";
    PutLe(cab, 0, 4);
    PutLe(cab, dataAt + static_cast<uint32_t>(block.size()), 4);  // cabinet size
    PutLe(cab, 0, 4);
    PutLe(cab, kHeaderSize + kFolderSize, 4);  // first file record
    PutLe(cab, 0, 4);
    cab += '\x03';                   // version 1.3
    cab += '\x01';
    PutLe(cab, 1, 2);                // folders
    PutLe(cab, fileCount, 2);
    PutLe(cab, 0, 2);                // flags: no reserve, no other cabinets
    PutLe(cab, 0, 2);                // set ID
    PutLe(cab, 0, 2);                // cabinet index
    PutLe(cab, dataAt, 4);           // folder: first data block
    PutLe(cab, 1, 2);                // data blocks
    PutLe(cab, 0, 2);                // no compression
    return cab + files + block;
}

} // namespace tsarctest
