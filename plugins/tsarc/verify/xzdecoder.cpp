/*
 * Decompresses an xz file through liblzma's multi-threaded decoder, handing out as many bytes as
 * each caller asks for. Open sets up the decoder and the input buffer and has to succeed before
 * Read is called. Read refills that buffer with pread at m_nOffset, so the descriptor's own
 * position is neither used nor moved. Input the decoder has not taken yet stays in the buffer
 * between calls, with m_stream still pointing into it.
 */
#include "plugins/tsarc/verify/xzdecoder.h"

#include "plugins/tsarc/handles.h"
#include "plugins/tsarc/report.h"

#include <sched.h>
#include <unistd.h>

#include <cerrno>

namespace tsarc {

namespace {

uint32_t AvailableCores()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<uint32_t>(CPU_COUNT(&set));
    // Reached when the affinity mask cannot be had, as when the machine has more cores than
    // cpu_set_t can hold.
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<uint32_t>(online) : 1;
}

std::string LzmaText(lzma_ret ret)
{
    switch (ret) {
    case LZMA_MEM_ERROR: return ErrnoText(ENOMEM);
    case LZMA_FORMAT_ERROR: return "not an xz stream";
    case LZMA_DATA_ERROR: return "the xz stream is damaged";
    case LZMA_BUF_ERROR: return "the xz stream is cut short";
    case LZMA_OPTIONS_ERROR: return "the xz stream has options liblzma does not take";
    default: return "liblzma failed (" + std::to_string(static_cast<int>(ret)) + ")";
    }
}

} // namespace

bool CXzDecoder::Open(int fd, std::string& error)
{
    m_fd = fd;
    m_input.reset(new uint8_t[kIoBlockSize]);
    lzma_mt mt = {};
    mt.threads = AvailableCores();
    // Fewer threads rather than more than a quarter of the memory; never a failure for it.
    mt.memlimit_threading = lzma_physmem() / 4;
    mt.memlimit_stop = UINT64_MAX;
    const lzma_ret ret = lzma_stream_decoder_mt(&m_stream, &mt);
    if (ret != LZMA_OK) {
        error = LzmaText(ret);
        return false;
    }
    return true;
}

ssize_t CXzDecoder::Read(void* out, size_t size, std::string& error)
{
    if (m_bStreamEnd)
        return 0;
    m_stream.next_out = static_cast<uint8_t*>(out);
    m_stream.avail_out = size;
    while (m_stream.avail_out > 0) {
        if (m_stream.avail_in == 0 && !m_bInputEnd) {
            ssize_t n;
            do
                n = pread(m_fd, m_input.get(), kIoBlockSize, m_nOffset);
            while (n < 0 && errno == EINTR);
            if (n < 0) {
                error = "cannot read the new archive: " + ErrnoText(errno);
                return -1;
            }
            m_nOffset += n;
            m_bInputEnd = n == 0;
            m_stream.next_in = m_input.get();
            m_stream.avail_in = static_cast<size_t>(n);
        }
        // LZMA_FINISH says that no more input will come, so a stream cut short ends in
        // LZMA_BUF_ERROR instead of asking for more.
        const lzma_ret ret = lzma_code(&m_stream, m_bInputEnd ? LZMA_FINISH : LZMA_RUN);
        if (ret == LZMA_STREAM_END) {
            // The decoder stops at the end of the first stream. Input it left over, or one more
            // byte readable at m_nOffset, therefore means that something follows.
            uint8_t more;
            if (m_stream.avail_in > 0 || ReadFullyAt(m_fd, m_nOffset, &more, 1)) {
                error = "data follows the end of the xz stream";
                return -1;
            }
            m_bStreamEnd = true;
            break;
        }
        if (ret != LZMA_OK) {
            error = LzmaText(ret);
            return -1;
        }
    }
    // Less than `size` comes back only at the stream's end, since the loop otherwise runs until
    // the output is full.
    return static_cast<ssize_t>(size - m_stream.avail_out);
}

} // namespace tsarc
