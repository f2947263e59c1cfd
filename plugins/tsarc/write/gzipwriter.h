#pragma once

#include "plugins/tsarc/write/deflatepool.h"
#include "plugins/tsarc/write/outputfile.h"

#include <archive.h>

#include <cerrno>
#include <cstdint>

namespace tsarc {

// The gzip filter of a and u: one gzip member, deflated on every core. libarchive writes
// the tar (or a single file's content) into it as its output.
class CGzipWriter : private CDeflateSink
{
public:
    // `fd`: the new archive, a regular file; `level`: 0-9.
    CGzipWriter(int fd, int level, int threads);

    // Starts the workers: 0 or an errno value.
    int Start();
    // Opens `a` with this stream as its output (archive_write_open's result).
    int Open(struct archive* a);
    // After `a` is closed: writes what is left and the gzip trailer. 0 or an errno value.
    // (libarchive ignores what a close callback returns, so the end is written here.)
    int Finish();
    // The first failure of writing the stream (its text set on the archive in the call that
    // failed), or 0. The callback never fails towards libarchive, which would then never
    // close (nor free) its output state: once failed, it takes every byte and drops it.
    int Error() const { return m_nError; }
    // After a failure: nothing more reaches the file.
    void Stop()
    {
        m_pool.Stop();
        if (!m_nError)
            m_nError = ECANCELED;
    }

private:
    static la_ssize_t WriteCallback(struct archive* a, void* self, const void* data, size_t size);
    int Begin();
    int TakePiece(const CDeflatePiece& piece, const unsigned char* data, size_t size) override;

    COutputFile m_file;
    CDeflatePool m_pool;
    int m_nLevel;
    bool m_bBegun = false;
    uint32_t m_nCrc = 0;
    uint64_t m_nSize = 0;
    int m_nError = 0;
};

} // namespace tsarc
