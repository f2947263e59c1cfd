#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tsarc {

// The last bytes of a stream read in blocks, kept so that the headers before an entry's
// data can be read again at their offsets in the stream (stored names, CEntryNames) after
// a reader on top has consumed them.
class CRecentBytes
{
public:
    // Enough for the headers before an entry's data (pax records reach 1 MB).
    static constexpr size_t kRecentBytes = 2 << 20;

    // The stream's next `size` bytes.
    void Add(const void* block, size_t size);
    // Copies bytes at `offset` in the stream that the last blocks added held: at least the
    // last kRecentBytes. False when they are not among them.
    bool Read(int64_t offset, void* data, size_t size) const;
    // Bytes of the stream added so far.
    uint64_t Total() const { return m_nBytes; }

private:
    uint64_t m_nBytes = 0;
    // m_strPrevious from m_nPreviousStart, then m_strCurrent.
    std::string m_strPrevious;
    std::string m_strCurrent;
    uint64_t m_nPreviousStart = 0;
};

} // namespace tsarc
