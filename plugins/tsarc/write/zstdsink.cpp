/*
 * Compresses the bytes libarchive produces into a zstd frame and writes it to a file descriptor,
 * which it leaves open. Configure must come before Open, since it makes the context and buffer
 * that Compress works with. libarchive then calls Write with data and Close at the end; both go
 * through Compress and WriteOut. A failure sets m_bFailed, after which nothing more is compressed
 * or written.
 */
#include "plugins/tsarc/write/zstdsink.h"

#include "plugins/tsarc/handles.h"
#include "plugins/tsarc/workerpool.h"
#include "plugins/tsarc/write/formats.h"

#include <unistd.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <cerrno>
#include <new>

namespace tsarc {

CZstdSink::CZstdSink(int fd)
    : m_fd(fd)
{
}

CZstdSink::~CZstdSink()
{
    ZSTD_freeCCtx(m_pContext);
}

bool CZstdSink::Configure(const CWriteOptions& options, std::string& error)
{
    // Level 0, which zstd itself takes to mean its default, is refused here when set explicitly.
    const int level = options.m_bLevelSet ? options.m_nLevel : ZSTD_CLEVEL_DEFAULT;
    if (level < 1 || level > ZSTD_maxCLevel()) {
        error = "compression level " + std::to_string(level) + " is not valid for zstd";
        return false;
    }
    m_pContext = ZSTD_createCCtx();
    if (!m_pContext)
        throw std::bad_alloc();
    const int threads = options.m_nThreads > 0 ? options.m_nThreads : AvailableCores();
    ZSTD_CCtx_setParameter(m_pContext, ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(m_pContext, ZSTD_c_checksumFlag, 1);
    // Fails harmlessly where libzstd was built without threads: it then works alone.
    if (threads > 1)
        ZSTD_CCtx_setParameter(m_pContext, ZSTD_c_nbWorkers, threads);
    m_nOutSize = ZSTD_CStreamOutSize();
    m_out.reset(new char[m_nOutSize]);
    return true;
}

int CZstdSink::Open(struct archive* a)
{
    // Every byte libarchive writes belongs to the stream: no padding of a last block.
    archive_write_set_bytes_in_last_block(a, 1);
    // The sink itself is the callbacks' data, so it must stay alive, and at the same address,
    // until the archive is closed.
    return archive_write_open2(a, this, nullptr, Write, Close, nullptr);
}

la_ssize_t CZstdSink::Write(struct archive* a, void* self, const void* buffer, size_t length)
{
    static_cast<CZstdSink*>(self)->Compress(a, buffer, length, false);
    return static_cast<la_ssize_t>(length);
}

int CZstdSink::Close(struct archive* a, void* self)
{
    auto* sink = static_cast<CZstdSink*>(self);
    return sink->Compress(a, nullptr, 0, true) ? ARCHIVE_OK : ARCHIVE_FATAL;
}

bool CZstdSink::Compress(struct archive* a, const void* buffer, size_t length, bool end)
{
    if (m_bFailed)
        return false;
    ZSTD_inBuffer in{buffer, length, 0};
    for (;;) {
        ZSTD_outBuffer out{m_out.get(), m_nOutSize, 0};
        const size_t left = ZSTD_compressStream2(m_pContext, &out, &in, end ? ZSTD_e_end : ZSTD_e_continue);
        if (ZSTD_isError(left)) {
            archive_set_error(a, ZSTD_getErrorCode(left) == ZSTD_error_memory_allocation ? ENOMEM : -1,
                              "zstd compression failed: %s", ZSTD_getErrorName(left));
            m_bFailed = true;
            return false;
        }
        // out.pos may be 0, as zstd can take input and hold it back for a later call.
        if (!WriteOut(a, m_out.get(), out.pos))
            return false;
        // While data flows, a call is done when its input is used up. At the end, `left` counts
        // what zstd still has to flush, so a tail larger than the buffer takes several rounds
        // until it is 0.
        if (end ? left == 0 : in.pos == in.size)
            return true;
    }
}

bool CZstdSink::WriteOut(struct archive* a, const char* data, size_t size)
{
    if (const int error = WriteFully(m_fd, data, size)) {
        archive_set_error(a, error, "Write error");
        m_bFailed = true;
        return false;
    }
    return true;
}

} // namespace tsarc
