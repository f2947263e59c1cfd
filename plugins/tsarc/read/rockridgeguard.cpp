#include "plugins/tsarc/read/rockridgeguard.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <utility>
#include <vector>

namespace tsarc {

namespace {

constexpr size_t kBlock = 2048;
// The first volume descriptor starts at block 16 with its type, then "CD001".
constexpr uint64_t kDescriptorBlock = 16;
constexpr size_t kContinuationLength = 28;

uint32_t Le32(const unsigned char* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint32_t Be32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

struct CArea
{
    uint32_t m_nBlock;
    uint32_t m_nOffset;
    uint32_t m_nLength;
};

// The continuation entry at `p` (its 28 bytes at hand): where its area lies. False when
// it is none, or its numbers differ between their two byte orders.
bool ReadContinuation(const unsigned char* p, CArea& area)
{
    if (p[0] != 'C' || p[1] != 'E' || p[2] != kContinuationLength || p[3] != 1)
        return false;
    uint32_t values[3];
    for (int i = 0; i < 3; ++i) {
        values[i] = Le32(p + 4 + 8 * i);
        if (values[i] != Be32(p + 8 + 8 * i))
            return false;
    }
    area = {values[0], values[1], values[2]};
    return true;
}

// True when the chain of areas from `start`, within `block` (the stream's `number`th),
// comes back to an area already on the way.
bool LoopsBack(const unsigned char* block, uint64_t number, const CArea& start)
{
    std::bitset<kBlock> seen;
    std::vector<CArea> pending{start};
    while (!pending.empty()) {
        const CArea area = pending.back();
        pending.pop_back();
        // libarchive refuses an area that does not fit its block.
        if (area.m_nOffset >= kBlock || area.m_nLength > kBlock - area.m_nOffset)
            continue;
        if (seen[area.m_nOffset])
            return true;
        seen[area.m_nOffset] = true;
        const size_t end = area.m_nOffset + area.m_nLength;
        for (size_t at = area.m_nOffset; at + 4 <= end;) {
            const size_t length = block[at + 2];
            if (length < 4 || at + length > end)
                break;
            CArea next;
            if (length == kContinuationLength && ReadContinuation(block + at, next) && next.m_nBlock == number)
                pending.push_back(next);
            at += length;
        }
    }
    return false;
}

} // namespace

void CRockRidgeGuard::Reset()
{
    m_eState = EState::Undecided;
    m_strBlock.clear();
    m_nNext = 0;
    m_strError.clear();
}

bool CRockRidgeGuard::Watch(const void* data, size_t size, uint64_t position)
{
    if (!m_strError.empty())
        return false;
    if (m_eState == EState::Off)
        return true;
    // After a skip or a seek, the block being gathered is not whole.
    if (position != m_nNext)
        m_strBlock.clear();
    const auto* bytes = static_cast<const unsigned char*>(data);
    uint64_t at = position;
    while (size > 0 && m_eState != EState::Off) {
        const size_t inBlock = static_cast<size_t>(at % kBlock);
        // Whole blocks are checked where they lie; a block split between reads is gathered.
        if (m_eState == EState::Image && inBlock == 0 && size >= kBlock) {
            const size_t whole = size / kBlock;
            if (!CheckBlocks(bytes, whole, at / kBlock))
                return false;
            bytes += whole * kBlock;
            at += whole * kBlock;
            size -= whole * kBlock;
            continue;
        }
        const size_t step = std::min(size, kBlock - inBlock);
        if (m_strBlock.size() == inBlock) {
            m_strBlock.append(reinterpret_cast<const char*>(bytes), step);
            if (m_strBlock.size() == kBlock) {
                if (!CheckBlocks(reinterpret_cast<const unsigned char*>(m_strBlock.data()), 1, at / kBlock))
                    return false;
                m_strBlock.clear();
            }
        } else {
            m_strBlock.clear();
        }
        bytes += step;
        at += step;
        size -= step;
    }
    m_nNext = at;
    return true;
}

bool CRockRidgeGuard::CheckBlocks(const unsigned char* blocks, size_t count, uint64_t number)
{
    if (m_eState == EState::Undecided) {
        if (number >= kDescriptorBlock)
            m_eState = number == kDescriptorBlock && std::memcmp(blocks + 1, "CD001", 5) == 0 ? EState::Image : EState::Off;
        return true;
    }
    const unsigned char* end = blocks + count * kBlock;
    for (const unsigned char* hit = blocks; hit < end; ++hit) {
        hit = static_cast<const unsigned char*>(memmem(hit, static_cast<size_t>(end - hit), "CE\x1c\x01", 4));
        if (!hit)
            break;
        const size_t index = static_cast<size_t>(hit - blocks) / kBlock;
        const unsigned char* block = blocks + index * kBlock;
        CArea area;
        if (hit + kContinuationLength <= block + kBlock && ReadContinuation(hit, area)
            && area.m_nBlock == number + index && LoopsBack(block, number + index, area)) {
            m_strError = "a Rock Ridge continuation area leads back to itself: the image is damaged";
            return false;
        }
    }
    return true;
}

} // namespace tsarc
