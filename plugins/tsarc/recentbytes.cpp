/*
 * Keeps the tail of a stream in two buffers that take turns, so old bytes are dropped a whole
 * buffer at a time and a read may span both.
 */
#include "plugins/tsarc/recentbytes.h"

#include <algorithm>
#include <cstring>

namespace tsarc {

void CRecentBytes::Add(const void* block, size_t size)
{
    if (m_strCurrent.size() + size > kRecentBytes && !m_strCurrent.empty()) {
        m_strPrevious.swap(m_strCurrent);
        m_strCurrent.clear();
        // m_nBytes does not count the new block yet, so here it is the offset where the swapped
        // buffer ends.
        m_nPreviousStart = m_nBytes - m_strPrevious.size();
    }
    m_strCurrent.append(static_cast<const char*>(block), size);
    m_nBytes += size;
}

bool CRecentBytes::Read(int64_t offset, void* data, size_t size) const
{
    if (offset < 0 || static_cast<uint64_t>(offset) < m_nPreviousStart || static_cast<uint64_t>(offset) + size > m_nBytes)
        return false;
    auto* out = static_cast<char*>(data);
    size_t at = static_cast<size_t>(static_cast<uint64_t>(offset) - m_nPreviousStart);
    // With 10 bytes in the first part and 5 in the second, 4 bytes at 8 come as 2 from each.
    for (const std::string* part : {&m_strPrevious, &m_strCurrent}) {
        if (at >= part->size()) {
            at -= part->size();
            continue;
        }
        const size_t n = std::min(size, part->size() - at);
        std::memcpy(out, part->data() + at, n);
        out += n;
        size -= n;
        at = 0;
    }
    return size == 0;
}

} // namespace tsarc
