#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tsarc {

// Watches the bytes an ISO 9660 image hands its reader for a Rock Ridge continuation area
// ("CE") that leads, within its own block, back to an area already on the way. libarchive
// 3.6 reads a continuation in the block it is given before it moves on, so such a chain
// makes it parse the same bytes for ever, reading nothing more; a chain into an earlier
// block it refuses, one into a later block it follows once. Every other content (not an
// image) switches the guard off after its first 32 KiB.
class CRockRidgeGuard
{
public:
    // Starts over, for a stream read from its first byte.
    void Reset();
    // The next bytes handed over, from `position` in the stream. False once a block
    // holds such a chain; the reason is Error().
    bool Watch(const void* data, size_t size, uint64_t position);
    const std::string& Error() const { return m_strError; }

private:
    enum class EState { Undecided, Image, Off };

    // Checks `count` whole blocks, the first being the stream's `number`th.
    bool CheckBlocks(const unsigned char* blocks, size_t count, uint64_t number);

    EState m_eState = EState::Undecided;
    std::string m_strBlock;       // the start of the block being gathered
    uint64_t m_nNext = 0;         // where in the stream the next bytes follow on
    std::string m_strError;
};

} // namespace tsarc
