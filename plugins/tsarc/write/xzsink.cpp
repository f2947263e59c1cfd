/*
 * Compresses the bytes libarchive hands to its write callback into an xz stream and writes that to
 * a file descriptor. Configure picks level and threads, Open starts the encoder and registers the
 * callbacks, and from then on Write and Close both go through Compress. Compress also reports to
 * the progress and hears a stop. Once m_bFailed is set it stays set, and Compress then does
 * nothing more.
 */
#include "plugins/tsarc/write/xzsink.h"

#include "plugins/tsarc/handles.h"
#include "plugins/tsarc/progress.h"
#include "plugins/tsarc/workerpool.h"
#include "plugins/tsarc/write/formats.h"

#include <algorithm>
#include <cerrno>

namespace tsarc {

namespace {

// Room for the output of one lzma_code call; it is written out and reused on each round.
constexpr size_t kOutSize = 1 << 16;
// How long the encoder may wait for its threads before it returns to us.
constexpr uint32_t kTimeoutMs = 100;

} // namespace

CXzSink::CXzSink(int fd, CProgress& progress)
    : m_fd(fd), m_progress(progress)
{
}

CXzSink::~CXzSink()
{
    // Also valid when the encoder was never started, as the stream begins as LZMA_STREAM_INIT.
    lzma_end(&m_stream);
}

bool CXzSink::Configure(const CWriteOptions& options, const char* formatName, std::string& error)
{
    if (options.m_bLevelSet && (options.m_nLevel < 0 || options.m_nLevel > 9)) {
        error = "compression level " + std::to_string(options.m_nLevel) + " is not valid for " + formatName;
        return false;
    }
    m_nLevel = options.m_bLevelSet ? static_cast<uint32_t>(options.m_nLevel) : 6;
    m_nThreads = static_cast<uint32_t>(options.m_nThreads > 0 ? options.m_nThreads : AvailableCores());
    return true;
}

int CXzSink::Open(struct archive* a)
{
    // Every byte libarchive writes belongs to the stream: no padding of a last block.
    archive_write_set_bytes_in_last_block(a, 1);
    // Started before the archive opens: an open callback that fails leaves libarchive's
    // output state unfreed.
    if (const int rc = StartEncoder(a))
        return rc;
    return archive_write_open2(a, this, nullptr, Write, Close, nullptr);
}

int CXzSink::StartEncoder(struct archive* a)
{
    lzma_ret ret;
    // With one thread the plain encoder works inside lzma_code itself, so it has no threads to
    // wait for and takes no timeout.
    if (m_nThreads > 1) {
        // The encoder's default block (three dictionaries) keeps xz's own ratio.
        lzma_mt mt = {};
        mt.threads = m_nThreads;
        mt.timeout = kTimeoutMs;
        mt.preset = m_nLevel;
        mt.check = LZMA_CHECK_CRC64;
        ret = lzma_stream_encoder_mt(&m_stream, &mt);
    } else {
        ret = lzma_easy_encoder(&m_stream, m_nLevel, LZMA_CHECK_CRC64);
    }
    if (ret != LZMA_OK) {
        archive_set_error(a, ret == LZMA_MEM_ERROR ? ENOMEM : -1, "xz compression cannot start (liblzma error %d)",
                          static_cast<int>(ret));
        m_bFailed = true;
        return ARCHIVE_FATAL;
    }
    m_out.reset(new uint8_t[kOutSize]);
    return ARCHIVE_OK;
}

la_ssize_t CXzSink::Write(struct archive* a, void* self, const void* buffer, size_t length)
{
    static_cast<CXzSink*>(self)->Compress(a, buffer, length, LZMA_RUN);
    return static_cast<la_ssize_t>(length);
}

// Only LZMA_FINISH makes the encoder flush what it holds and end the stream; without this call the
// file would stop short.
int CXzSink::Close(struct archive* a, void* self)
{
    auto* sink = static_cast<CXzSink*>(self);
    return sink->Compress(a, nullptr, 0, LZMA_FINISH) ? ARCHIVE_OK : ARCHIVE_FATAL;
}

// Feeds one buffer to the encoder and loops until it has been taken or, when finishing, until the
// stream has ended. Returns false on failure, with the reason set on the archive in the call that
// met it.
bool CXzSink::Compress(struct archive* a, const void* buffer, size_t length, lzma_action action)
{
    if (m_bFailed)
        return false;
    m_stream.next_in = static_cast<const uint8_t*>(buffer);
    m_stream.avail_in = length;
    m_nIn += length;
    for (;;) {
        m_stream.next_out = m_out.get();
        m_stream.avail_out = kOutSize;
        const lzma_ret ret = lzma_code(&m_stream, action);
        if (ret != LZMA_OK && ret != LZMA_STREAM_END) {
            archive_set_error(a, ret == LZMA_MEM_ERROR ? ENOMEM : -1, "xz compression failed (liblzma error %d)",
                              static_cast<int>(ret));
            m_bFailed = true;
            return false;
        }
        // Comes before the end is tested, because the round that returns LZMA_STREAM_END can still
        // have produced bytes.
        if (!WriteOut(a, m_out.get(), kOutSize - m_stream.avail_out))
            return false;
        // What the encoder holds has not been compressed yet: the host's figure waits for it.
        uint64_t consumed = 0;
        uint64_t produced = 0;
        lzma_get_progress(&m_stream, &consumed, &produced);
        // With 1000 bytes handed over and 700 consumed, 300 are reported as held. The min keeps
        // the unsigned difference from wrapping below zero.
        if (!m_progress.Hold(m_nIn - std::min(consumed, m_nIn))) {
            archive_set_error(a, ECANCELED, "stopped at the host's request");
            m_bFailed = true;
            return false;
        }
        // While running, it is enough that the input is taken, even if threads still work on it.
        // When finishing there is no input left to judge by, and a timeout returns LZMA_OK with
        // work outstanding, so only the end of the stream counts.
        if (action == LZMA_FINISH ? ret == LZMA_STREAM_END : m_stream.avail_in == 0)
            return true;
    }
}

// Sets the errno value on the archive and marks the sink failed, so no later output follows a gap
// in the file.
bool CXzSink::WriteOut(struct archive* a, const uint8_t* data, size_t size)
{
    if (const int error = WriteFully(m_fd, data, size)) {
        archive_set_error(a, error, "Write error");
        m_bFailed = true;
        return false;
    }
    return true;
}

} // namespace tsarc
