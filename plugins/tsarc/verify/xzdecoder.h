#pragma once

#include <lzma.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

namespace tsarc {

// An xz file decompressed on every core: liblzma's own multi-threaded decoder, which
// decodes the blocks of a stream (the xz writer writes several) side by side and checks
// each block's check value and the stream's index. The check hands libarchive what it
// gives, so that only the container is parsed there.
class CXzDecoder
{
public:
    CXzDecoder() = default;
    ~CXzDecoder() { lzma_end(&m_stream); }
    CXzDecoder(const CXzDecoder&) = delete;
    CXzDecoder& operator=(const CXzDecoder&) = delete;

    // Reads the file `fd` from its start (with pread). False, with `error` set, when
    // liblzma cannot start (no memory).
    bool Open(int fd, std::string& error);
    // Up to `size` bytes of the decompressed data: their count, 0 after the end of the
    // stream, -1 with `error` set when the stream is damaged, cut short or followed by
    // anything, or when reading the file fails.
    ssize_t Read(void* out, size_t size, std::string& error);

private:
    lzma_stream m_stream = LZMA_STREAM_INIT;
    int m_fd = -1;
    std::unique_ptr<uint8_t[]> m_input;
    int64_t m_nOffset = 0;   // where in the file the next input is read
    bool m_bInputEnd = false;
    bool m_bStreamEnd = false;
};

} // namespace tsarc
