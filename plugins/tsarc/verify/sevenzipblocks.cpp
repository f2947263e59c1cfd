#include "plugins/tsarc/verify/sevenzipblocks.h"

#include "plugins/tsarc/handles.h"
#include "plugins/tsarc/read/sevenzipnames.h"

#include <lzma.h>

#include <algorithm>
#include <memory>

namespace tsarc {

namespace {

// The first byte of an LZMA2 chunk: 0 ends the stream, 1 and 2 start a chunk kept as it
// is (1 resetting the dictionary), and from 0x80 an LZMA chunk, from 0xE0 one that resets
// the dictionary and sets new properties.
constexpr uint8_t kEndOfStream = 0x00;
constexpr uint8_t kStoredResetting = 0x01;
constexpr uint8_t kStored = 0x02;
constexpr uint8_t kLzma = 0x80;
constexpr uint8_t kLzmaResettingAll = 0xE0;
constexpr uint8_t kLzmaWithProperties = 0xC0;

// What the packed data is read in while a block is decoded.
constexpr size_t kReadSize = 256 * 1024;

} // namespace

std::string FindLzma2Blocks(int fd, const CSevenZipFolder& folder, std::vector<CLzma2Block>& blocks)
{
    blocks.clear();
    const int64_t end = folder.m_nPackOffset + static_cast<int64_t>(folder.m_nPackSize);
    for (int64_t at = folder.m_nPackOffset; at < end;) {
        uint8_t header[6];
        if (!ReadFullyAt(fd, at, header, 1))
            return "a folder's packed data cannot be read";
        const uint8_t control = header[0];
        if (control == kEndOfStream)
            break;
        uint64_t unpacked = 0;
        uint64_t size = 0;  // of the chunk, its header included
        if (control == kStoredResetting || control == kStored) {
            if (!ReadFullyAt(fd, at, header, 3))
                return "a folder's packed data cannot be read";
            unpacked = (static_cast<uint64_t>(header[1]) << 8 | header[2]) + 1;
            size = 3 + unpacked;
        } else if (control >= kLzma) {
            if (!ReadFullyAt(fd, at, header, 5))
                return "a folder's packed data cannot be read";
            unpacked = ((static_cast<uint64_t>(control & 0x1F) << 16) | static_cast<uint64_t>(header[1]) << 8 | header[2]) + 1;
            size = 5 + (control >= kLzmaWithProperties ? 1 : 0) + (static_cast<uint64_t>(header[3]) << 8 | header[4]) + 1;
        } else {
            return "a folder's LZMA2 stream is damaged";
        }
        // A block starts where the dictionary is reset, by an LZMA chunk that resets
        // everything or by a stored one (after which the next LZMA chunk must set the
        // properties and the state, as at a stream's start); the first chunk always starts one.
        if (blocks.empty() || control >= kLzmaResettingAll || control == kStoredResetting)
            blocks.push_back({at, 0, 0});
        blocks.back().m_nPackSize += size;
        blocks.back().m_nUnpackSize += unpacked;
        at += static_cast<int64_t>(size);
    }
    uint64_t total = 0;
    for (const CLzma2Block& block : blocks)
        total += block.m_nUnpackSize;
    return total == folder.m_nUnpackSize ? "" : "a folder's LZMA2 chunks do not make up its size";
}

std::string DecodeLzma2Block(int fd, const CSevenZipFolder& folder, const CLzma2Block& block,
                             std::vector<uint8_t>& data)
{
    lzma_stream stream = LZMA_STREAM_INIT;
    if (!StartSevenZipDecoder(folder.m_strCoder, folder.m_strProperties, stream))
        return "a folder's coder cannot be decoded";
    const std::unique_ptr<lzma_stream, void (*)(lzma_stream*)> end(&stream, lzma_end);
    data.resize(static_cast<size_t>(block.m_nUnpackSize));
    std::unique_ptr<uint8_t[]> in(new uint8_t[kReadSize]);
    stream.next_out = data.data();
    stream.avail_out = data.size();
    uint64_t left = block.m_nPackSize;
    int64_t at = block.m_nPackOffset;
    bool ended = false;  // the end mark the block lacks has been given
    int idle = 0;        // calls since then with nothing more to give
    for (;;) {
        if (stream.avail_in == 0) {
            if (left > 0) {
                const size_t size = static_cast<size_t>(std::min<uint64_t>(left, kReadSize));
                if (!ReadFullyAt(fd, at, in.get(), size))
                    return "a folder's packed data cannot be read";
                at += static_cast<int64_t>(size);
                left -= size;
                stream.next_in = in.get();
                stream.avail_in = size;
            } else if (!ended) {
                static const uint8_t endMark = kEndOfStream;
                stream.next_in = &endMark;
                stream.avail_in = 1;
                ended = true;
            }
        }
        const lzma_ret rc = lzma_code(&stream, LZMA_RUN);
        if (rc == LZMA_STREAM_END)
            return stream.avail_out == 0 && left == 0 ? "" : "a folder's data is damaged";
        if (rc != LZMA_OK)
            return "a folder's data is damaged (liblzma error " + std::to_string(static_cast<int>(rc)) + ")";
        if (ended && stream.avail_in == 0 && ++idle > 1)
            return "a folder's data is damaged";
    }
}

} // namespace tsarc
