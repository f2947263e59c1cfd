/*
 * Walks a raw deflate stream block by block to learn at which bits its final block begins and
 * ends. ScanDeflateStream reads the block headers through one CBits reader and passes
 * Huffman-coded blocks to SkipCodes, once ReadDynamicCodes or the fixed lengths have filled a pair
 * of CHuffman tables. The reader's position is the state they all share, and whoever takes bits
 * must have called Refill first, since Take and Drop do not check what is buffered. Reading past
 * the end gives zeros rather than an error, so a decoded result counts only after IsPastEnd has
 * been asked.
 */
#include "plugins/tsarc/write/deflatescan.h"

#include <endian.h>

#include <cstring>

namespace tsarc {

namespace {

constexpr unsigned kTableBits = 10;
constexpr unsigned kMaxCodeBits = 15;
constexpr unsigned kLitLenSymbols = 288;
constexpr unsigned kDistSymbols = 32;
constexpr unsigned kEndOfBlock = 256;

const unsigned char kLengthExtraBits[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                            2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const unsigned char kDistExtraBits[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                          6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const unsigned char kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The stream's bits, lowest first. Past the end it reads zeros, which Position() shows.
class CBits
{
public:
    CBits(const unsigned char* data, size_t size) : m_pStart(data), m_pNext(data), m_pEnd(data + size) {}

    // At least 56 bits are buffered afterwards: enough for a length and a distance with
    // their extra bits.
    void Refill()
    {
        // With 5 bits buffered, (63 - 5) / 8 = 7 whole bytes are taken, which makes 61. The copy
        // reads eight bytes though at most seven are counted, hence the test for eight.
        if (m_pEnd - m_pNext >= 8) {
            uint64_t word;
            std::memcpy(&word, m_pNext, sizeof word);
            m_nBuffer |= le64toh(word) << m_nCount;
            const unsigned bytes = (63 - m_nCount) / 8;
            m_pNext += bytes;
            m_nCount += bytes * 8;
            // The word also brought in bits of bytes not counted yet; clearing them keeps
            // everything from bit m_nCount upward zero.
            m_nBuffer &= m_nCount == 64 ? ~uint64_t(0) : (uint64_t(1) << m_nCount) - 1;
            return;
        }
        // Near the end, bytes go in one at a time, then zero bytes counted in m_nPastEnd, so
        // Position keeps advancing and loops that check it end.
        while (m_nCount <= 56) {
            if (m_pNext < m_pEnd)
                m_nBuffer |= uint64_t(*m_pNext++) << m_nCount;
            else
                ++m_nPastEnd;
            m_nCount += 8;
        }
    }
    uint64_t Buffer() const { return m_nBuffer; }
    uint32_t Peek(unsigned n) const { return static_cast<uint32_t>(m_nBuffer & ((uint64_t(1) << n) - 1)); }
    void Drop(unsigned n)
    {
        m_nBuffer >>= n;
        m_nCount -= n;
    }
    uint32_t Take(unsigned n)
    {
        const uint32_t value = Peek(n);
        Drop(n);
        return value;
    }
    // Only whole bytes are loaded, so m_nCount % 8 is what remains of the byte already begun: of
    // 53 buffered bits, 5 go.
    void AlignToByte() { Drop(m_nCount % 8); }
    // After AlignToByte. False when fewer bytes are left.
    bool SkipBytes(size_t n)
    {
        const size_t buffered = m_nCount / 8;
        if (n <= buffered) {
            for (; n > 0; --n)
                Drop(8);
            return true;
        }
        // What is buffered counts towards `n`; the rest is skipped by moving the pointer. If zeros
        // were already supplied, no data is left to skip.
        n -= buffered;
        m_nBuffer = 0;
        m_nCount = 0;
        if (m_nPastEnd || static_cast<size_t>(m_pEnd - m_pNext) < n)
            return false;
        m_pNext += n;
        return true;
    }
    uint64_t Position() const
    {
        // Refill does not change this value, as buffered bits are subtracted: 7 bytes read with 53
        // bits still buffered is bit 3.
        return (static_cast<uint64_t>(m_pNext - m_pStart) + m_nPastEnd) * 8 - m_nCount;
    }
    bool IsPastEnd() const { return Position() > static_cast<uint64_t>(m_pEnd - m_pStart) * 8; }

private:
    const unsigned char* m_pStart;
    const unsigned char* m_pNext;
    const unsigned char* m_pEnd;
    uint64_t m_nBuffer = 0;
    unsigned m_nCount = 0;
    size_t m_nPastEnd = 0;
};

// A canonical Huffman code: codes of up to kTableBits bits are found in one look-up, longer
// ones bit by bit.
class CHuffman
{
public:
    bool Build(const unsigned char* lengths, unsigned n)
    {
        std::memset(m_arrCount, 0, sizeof m_arrCount);
        for (unsigned i = 0; i < n; ++i)
            ++m_arrCount[lengths[i]];
        m_arrCount[0] = 0;
        // The codes still free at each length: doubled per bit, less those used. Three codes of
        // one bit give 2 - 3 = -1 and fail. A remainder is accepted, so a distance code with a
        // single symbol builds, and Decode answers -1 for the unassigned bits.
        int left = 1;
        for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
            left = left * 2 - m_arrCount[len];
            if (left < 0)
                return false;  // more codes than bits allow
        }
        // Where each length's symbols start in m_arrSymbols, which ends up sorted by length, then
        // by symbol, the order canonical codes are given out in. The loop's last pass writes
        // offsets[16], hence the extra room.
        uint16_t offsets[kMaxCodeBits + 2] = {};
        for (unsigned len = 1; len <= kMaxCodeBits; ++len)
            offsets[len + 1] = static_cast<uint16_t>(offsets[len] + m_arrCount[len]);
        for (unsigned symbol = 0; symbol < n; ++symbol)
            if (lengths[symbol])
                m_arrSymbols[offsets[lengths[symbol]]++] = static_cast<uint16_t>(symbol);

        std::memset(m_arrTable, 0, sizeof m_arrTable);
        unsigned code = 0;
        unsigned index = 0;
        for (unsigned len = 1; len <= kTableBits; ++len, code <<= 1) {
            for (unsigned k = 0; k < m_arrCount[len]; ++k, ++code) {
                const uint16_t entry = static_cast<uint16_t>(m_arrSymbols[index++] << 4 | len);
                // Deflate packs a code from its highest bit, while Peek returns the first bit
                // lowest, so the table is indexed by the reversed code. The 3-bit code 110 becomes
                // 011 and fills slots 3, 11, 19 and so on, 128 in all, one for each value of the
                // seven bits that follow it.
                unsigned reversed = 0;
                for (unsigned b = 0; b < len; ++b)
                    reversed |= ((code >> b) & 1) << (len - 1 - b);
                for (unsigned i = reversed; i < (1u << kTableBits); i += 1u << len)
                    m_arrTable[i] = entry;
            }
        }
        return true;
    }

    // The next symbol, or -1 for bits that are no code.
    int Decode(CBits& bits) const
    {
        const uint16_t entry = m_arrTable[bits.Peek(kTableBits)];
        if (entry) {
            bits.Drop(entry & 15);
            return entry >> 4;
        }
        // No code of up to 10 bits matched. `first` is the lowest code of the current length and
        // `index` the number of symbols with shorter codes, so code - first selects the symbol.
        // Bits are dropped only once a code is found.
        const uint64_t buffer = bits.Buffer();
        int code = 0;
        int first = 0;
        int index = 0;
        for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
            code |= static_cast<int>((buffer >> (len - 1)) & 1);
            const int count = m_arrCount[len];
            if (code - count < first) {
                bits.Drop(len);
                return m_arrSymbols[index + (code - first)];
            }
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        return -1;
    }

private:
    uint16_t m_arrTable[1u << kTableBits];  // symbol << 4 | code length; 0: a longer code
    uint16_t m_arrCount[kMaxCodeBits + 1];
    uint16_t m_arrSymbols[kLitLenSymbols];
};

bool ReadDynamicCodes(CBits& bits, CHuffman& litLen, CHuffman& dist)
{
    bits.Refill();
    const unsigned litLenCount = bits.Take(5) + 257;
    const unsigned distCount = bits.Take(5) + 1;
    const unsigned codeLengthCount = bits.Take(4) + 4;
    if (litLenCount > 286 || distCount > 30)
        return false;
    // Both codes' lengths arrive as one run, and a repeat may cross from the first into the
    // second, so one array takes them all. It first serves for the 19 code-length lengths, and is
    // cleared in between.
    unsigned char lengths[kLitLenSymbols + kDistSymbols] = {};
    for (unsigned i = 0; i < codeLengthCount; ++i) {
        bits.Refill();
        lengths[kCodeLengthOrder[i]] = static_cast<unsigned char>(bits.Take(3));
    }
    CHuffman codeLengths;
    if (!codeLengths.Build(lengths, 19))
        return false;
    std::memset(lengths, 0, sizeof lengths);
    for (unsigned n = 0; n < litLenCount + distCount;) {
        bits.Refill();
        const int symbol = codeLengths.Decode(bits);
        if (symbol < 0)
            return false;
        if (symbol < 16) {
            lengths[n++] = static_cast<unsigned char>(symbol);
            continue;
        }
        unsigned char value = 0;
        unsigned repeat;
        if (symbol == 16) {
            if (n == 0)
                return false;
            value = lengths[n - 1];
            repeat = 3 + bits.Take(2);
        } else if (symbol == 17) {
            repeat = 3 + bits.Take(3);
        } else {
            repeat = 11 + bits.Take(7);
        }
        // Checked before writing, as a single repeat can add up to 11 + 127 = 138 lengths.
        if (n + repeat > litLenCount + distCount)
            return false;
        for (; repeat > 0; --repeat)
            lengths[n++] = value;
    }
    // Without a code for this symbol SkipCodes could never reach the end of the block.
    if (lengths[kEndOfBlock] == 0)
        return false;
    return litLen.Build(lengths, litLenCount) && dist.Build(lengths + litLenCount, distCount);
}

bool SkipCodes(CBits& bits, const CHuffman& litLen, const CHuffman& dist)
{
    for (;;) {
        // One refill covers a whole round: 15 + 5 bits for a length and 15 + 13 for a distance
        // make 48, and at least 56 are buffered.
        bits.Refill();
        // Zeros past the end can decode as literals without limit; this ends the loop.
        if (bits.IsPastEnd())
            return false;
        const int symbol = litLen.Decode(bits);
        if (symbol < 0)
            return false;
        if (symbol < static_cast<int>(kEndOfBlock))
            continue;
        if (symbol == static_cast<int>(kEndOfBlock))
            return true;
        const unsigned length = static_cast<unsigned>(symbol) - 257;
        // The fixed code also has symbols 286 and 287, and distances 30 and 31, which have no
        // entry in the extra-bits tables.
        if (length >= sizeof kLengthExtraBits)
            return false;
        bits.Drop(kLengthExtraBits[length]);
        const int distance = dist.Decode(bits);
        if (distance < 0 || distance >= static_cast<int>(sizeof kDistExtraBits))
            return false;
        bits.Drop(kDistExtraBits[distance]);
    }
}

} // namespace

bool ScanDeflateStream(const unsigned char* data, size_t size, CDeflateLayout& layout)
{
    CBits bits(data, size);
    CHuffman litLen;
    CHuffman dist;
    bool fixedBuilt = false;
    CHuffman fixedLitLen;
    CHuffman fixedDist;
    for (;;) {
        // Taken before the header is read, so it names the bit of the final-block flag itself.
        const uint64_t header = bits.Position();
        bits.Refill();
        const bool final = bits.Take(1);
        const unsigned type = bits.Take(2);
        bool ok;
        if (type == 0) {
            bits.AlignToByte();
            const uint32_t length = bits.Take(16);
            const uint32_t complement = bits.Take(16);
            // The length is sent twice, the second time inverted: 5 must come with 0xFFFA.
            ok = length == (~complement & 0xFFFF) && bits.SkipBytes(length);
        } else if (type == 1) {
            if (!fixedBuilt) {
                unsigned char lengths[kLitLenSymbols];
                std::memset(lengths, 8, 144);
                std::memset(lengths + 144, 9, 112);
                std::memset(lengths + 256, 7, 24);
                std::memset(lengths + 280, 8, 8);
                unsigned char distLengths[kDistSymbols];
                std::memset(distLengths, 5, sizeof distLengths);
                fixedBuilt = fixedLitLen.Build(lengths, kLitLenSymbols) && fixedDist.Build(distLengths, kDistSymbols);
            }
            ok = fixedBuilt && SkipCodes(bits, fixedLitLen, fixedDist);
        } else if (type == 2) {
            ok = ReadDynamicCodes(bits, litLen, dist) && SkipCodes(bits, litLen, dist);
        } else {
            ok = false;
        }
        // SkipCodes checks before it decodes, so the last code may have been completed with zeros
        // from past the end.
        if (!ok || bits.IsPastEnd())
            return false;
        if (final) {
            layout.m_nLastBlock = header;
            layout.m_nEnd = bits.Position();
            // The last byte may be partly used: an end at bit 83 needs 11 bytes. Bytes after that
            // make the scan fail.
            return (layout.m_nEnd + 7) / 8 == size;
        }
    }
}

} // namespace tsarc
