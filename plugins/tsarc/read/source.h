#pragma once

#include "plugins/tsarc/read/rockridgeguard.h"

#include <archive.h>
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>

struct archive;

namespace tsarc {

// The archive file (a regular file) as libarchive reads it, through our own callbacks.
// libarchive's gzip reader does not check the CRC and length in a gzip trailer, so damage
// inside a .tar.gz would be extracted as if it were data; this source checks every gzip
// member it hands over with zlib and fails the read that completes a damaged one. A skip
// or seek never passes the end of the file: what lies beyond it is missing, not skipped.
// A disk image whose Rock Ridge areas would loop its reader fails the read that brings
// them (CRockRidgeGuard).
class CArchiveSource
{
public:
    CArchiveSource() = default;
    ~CArchiveSource();
    CArchiveSource(const CArchiveSource&) = delete;
    CArchiveSource& operator=(const CArchiveSource&) = delete;

    // Opens `a` on the file from its first byte: archive_read_open's result. May be
    // called again, for another reader of the same file.
    int Open(struct archive* a, int fd);
    // Reads and checks whatever libarchive left unread (a tar reader stops at its end
    // marker, before the gzip trailer). False, with `error` set, when the check fails.
    bool Finish(std::string& error);
    // Why the last read failed its check; empty when none did. libarchive's gzip reader
    // puts its own "truncated" message over the one a failed read left.
    const std::string& CheckError() const { return m_strError; }
    // Bytes of the file handed to libarchive or skipped by it so far; seeks do not count,
    // so the figure never goes back.
    uint64_t Consumed() const { return m_nConsumed; }

private:
    static la_ssize_t Read(struct archive* a, void* self, const void** buffer);
    static la_int64_t Skip(struct archive* a, void* self, la_int64_t request);
    static la_int64_t Seek(struct archive* a, void* self, la_int64_t offset, int whence);
    // False, with m_strError set, when a gzip member fails its check.
    bool Check(const unsigned char* data, size_t size);

    enum class EGzip { Off, Between, Inside };

    int m_fd = -1;
    std::unique_ptr<char[]> m_buffer;
    EGzip m_eGzip = EGzip::Off;
    bool m_bZlibReady = false;
    z_stream m_zlib{};
    std::unique_ptr<unsigned char[]> m_scratch;
    std::string m_strError;
    uint64_t m_nConsumed = 0;
    uint64_t m_nPosition = 0;  // in the file, where the next read starts
    CRockRidgeGuard m_guard;
};

} // namespace tsarc
