#pragma once

#include <cstddef>
#include <cstdint>

namespace tsarc {

// Where the blocks of a raw deflate stream lie, found by walking its codes without
// producing its data (much faster than inflating it, which copies every match).
struct CDeflateLayout
{
    uint64_t m_nLastBlock = 0;  // the bit where the final block's header starts
    uint64_t m_nEnd = 0;        // the bit after its end-of-block code
};

// Bits count from the first byte's lowest bit, as deflate packs them. False when `data`
// is not one complete deflate stream of exactly `size` bytes.
bool ScanDeflateStream(const unsigned char* data, size_t size, CDeflateLayout& layout);

} // namespace tsarc
