#include "tests/plugins/tsarc/rarfixture.h"

#include <zlib.h>

#include <cstdint>

namespace tsarctest {

namespace {

void Le(std::string& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint32_t Crc(const std::string& data)
{
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// RAR 4 block: HEAD_CRC, the low half of the CRC32 of everything after it.
std::string Rar4Block(const std::string& body)
{
    std::string block;
    Le(block, Crc(body) & 0xFFFF, 2);
    return block + body;
}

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

// RAR 5 block: CRC32 of the header size and header, the header size, the header.
std::string Rar5Block(const std::string& header)
{
    const std::string sized = Vint(header.size()) + header;
    std::string block;
    Le(block, Crc(sized), 4);
    return block + sized;
}

} // namespace

std::string MakeStoredRar4(const CRarFiles& files, size_t overstated)
{
    std::string rar("Rar!\x1A\x07\x00", 7);
    std::string main("\x73", 1);
    Le(main, 0, 2);          // flags
    Le(main, 13, 2);         // header size
    Le(main, 0, 6);          // reserved
    rar += Rar4Block(main);
    for (const auto& [name, content] : files) {
        std::string header("\x74", 1);
        Le(header, 0x8000, 2);                    // a data area follows
        Le(header, 32 + name.size(), 2);
        Le(header, content.size(), 4);            // packed size
        Le(header, content.size() + overstated, 4);  // unpacked size
        Le(header, 2, 1);                         // Windows
        Le(header, Crc(content), 4);
        Le(header, (40u << 25) | (5u << 21) | (1u << 16), 4);  // 2020-05-01 00:00
        Le(header, 29, 1);                        // version 2.9
        Le(header, 0x30, 1);                      // stored
        Le(header, name.size(), 2);
        Le(header, 0x20, 4);                      // archive attribute
        rar += Rar4Block(header + name) + content;
    }
    std::string end("\x7B", 1);
    Le(end, 0x4000, 2);
    Le(end, 7, 2);
    return rar + Rar4Block(end);
}

std::string MakeStoredRar5(const CRarFiles& files, size_t overstated)
{
    std::string rar("Rar!\x1A\x07\x01\x00", 8);
    rar += Rar5Block(Vint(1) + Vint(0) + Vint(0));  // main header: no flags
    for (const auto& [name, content] : files) {
        std::string header = Vint(2) + Vint(0x02) + Vint(content.size());  // file, with data
        header += Vint(0x04) + Vint(content.size() + overstated) + Vint(0x20);  // CRC present; size; attributes
        Le(header, Crc(content), 4);
        header += Vint(0) + Vint(0) + Vint(name.size()) + name;           // stored; Windows; name
        rar += Rar5Block(header) + content;
    }
    return rar + Rar5Block(Vint(5) + Vint(0) + Vint(0));
}

} // namespace tsarctest
