#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tsarc {

struct CSevenZipFolder;

// A piece of a 7z folder's LZMA2 stream that decodes on its own: it starts with a chunk
// that resets the dictionary, as a block that a writer compresses afresh does (and a
// single encoder's stream, from its start).
struct CLzma2Block
{
    int64_t m_nPackOffset = 0;    // in the archive file
    uint64_t m_nPackSize = 0;     // its chunks, without the stream's end mark
    uint64_t m_nUnpackSize = 0;
};

// The blocks of LZMA2 folder `folder` of the 7z archive `fd`, found by reading its
// chunks' headers. "" when they make up the folder exactly, or why not.
std::string FindLzma2Blocks(int fd, const CSevenZipFolder& folder, std::vector<CLzma2Block>& blocks);

// Decodes `block` of `folder` into `data` (m_nUnpackSize bytes). "" or why not.
std::string DecodeLzma2Block(int fd, const CSevenZipFolder& folder, const CLzma2Block& block,
                             std::vector<uint8_t>& data);

} // namespace tsarc
