#pragma once

#include <archive.h>
#include <lzma.h>

#include <cstdint>
#include <memory>
#include <string>

namespace tsarc {

struct CWriteOptions;
class CProgress;

// Where an xz archive is written: libarchive hands over the archive's bytes (through
// archive_write_open2), and this compresses them into the file on every core. libarchive's
// own xz writer buffers a block of 24 MiB per thread and compresses most of an archive
// inside its close, where the host hears nothing and cannot stop it for a minute or more;
// here the encoder returns at least every tenth of a second, the host's progress follows
// what has really been compressed, and a stop is heard until the last byte.
class CXzSink
{
public:
    CXzSink(int fd, CProgress& progress);
    ~CXzSink();
    CXzSink(const CXzSink&) = delete;
    CXzSink& operator=(const CXzSink&) = delete;

    // False, with `error` set, when the level is not one of xz's (0-9).
    bool Configure(const CWriteOptions& options, const char* formatName, std::string& error);
    // Starts the encoder and opens `a` on the file: ARCHIVE_OK, or a failure set on the
    // archive (ENOMEM when the encoder's memory cannot be had).
    int Open(struct archive* a);
    // Writing failed or stopped, the reason being set on the archive in the call that
    // failed. The callbacks never fail towards libarchive, which would then never close
    // (nor free) its output state: once failed, they take every byte and drop it. To be
    // asked after each call on the archive, archive_write_close too.
    bool Failed() const { return m_bFailed; }
    // After a failure elsewhere: nothing more reaches the file.
    void Stop() { m_bFailed = true; }

private:
    int StartEncoder(struct archive* a);
    static la_ssize_t Write(struct archive* a, void* self, const void* buffer, size_t length);
    static int Close(struct archive* a, void* self);
    bool Compress(struct archive* a, const void* buffer, size_t length, lzma_action action);
    bool WriteOut(struct archive* a, const uint8_t* data, size_t size);

    int m_fd;
    CProgress& m_progress;
    uint32_t m_nLevel = 6;
    uint32_t m_nThreads = 1;
    lzma_stream m_stream = LZMA_STREAM_INIT;
    std::unique_ptr<uint8_t[]> m_out;
    uint64_t m_nIn = 0; // bytes handed to the encoder
    bool m_bFailed = false;
};

} // namespace tsarc
