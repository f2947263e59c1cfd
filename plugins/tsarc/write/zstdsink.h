#pragma once

#include <archive.h>

#include <memory>
#include <string>

struct ZSTD_CCtx_s;

namespace tsarc {

struct CWriteOptions;

// Where a zstd archive is written: libarchive hands over the archive's bytes (through
// archive_write_open2), and this compresses them into the file with zstd's content
// checksum. libarchive 3.6's own zstd writer leaves the checksum out, so damage in such a
// file would read back as good data.
class CZstdSink
{
public:
    explicit CZstdSink(int fd);
    ~CZstdSink();
    CZstdSink(const CZstdSink&) = delete;
    CZstdSink& operator=(const CZstdSink&) = delete;

    // False, with `error` set, when zstd refuses the level or memory runs out.
    bool Configure(const CWriteOptions& options, std::string& error);
    // Opens `a` on the file: archive_write_open2's result.
    int Open(struct archive* a);
    // Writing failed, the reason being set on the archive in the call that failed. The
    // callbacks never fail towards libarchive, which would then never close (nor free) its
    // output state: once failed, they take every byte and drop it. To be asked after each
    // call on the archive, archive_write_close too: the end of the stream is written there.
    bool Failed() const { return m_bFailed; }
    // After a failure elsewhere: nothing more reaches the file.
    void Stop() { m_bFailed = true; }

private:
    static la_ssize_t Write(struct archive* a, void* self, const void* buffer, size_t length);
    static int Close(struct archive* a, void* self);
    // Compresses `length` bytes (with `end`, also ends the frame) and writes what comes out.
    bool Compress(struct archive* a, const void* buffer, size_t length, bool end);
    bool WriteOut(struct archive* a, const char* data, size_t size);

    int m_fd;
    ZSTD_CCtx_s* m_pContext = nullptr;
    std::unique_ptr<char[]> m_out;
    size_t m_nOutSize = 0;
    bool m_bFailed = false;
};

} // namespace tsarc
