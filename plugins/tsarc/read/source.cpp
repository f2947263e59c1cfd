/*
 * Feeds an archive file to libarchive through read, skip and seek callbacks and inspects the bytes
 * on their way. Open resets the state and looks for gzip magic; Read then passes each block
 * through Check, which inflates it alongside libarchive, and through m_guard before handing it
 * over. The gzip state in m_eGzip lives across blocks, and a skip or seek turns it off for good
 * until the next Open. Finish belongs after the reader is done and continues from the descriptor's
 * current position.
 */
#include "plugins/tsarc/read/source.h"

#include "plugins/tsarc/handles.h"
#include "plugins/tsarc/report.h"

#include <archive.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tsarc {

namespace {

// The inflated bytes are discarded; the buffer exists so that zlib can run over the data and
// compare the trailer.
constexpr size_t kScratchSize = 256 * 1024;
constexpr int kGzipWindowBits = 16 + MAX_WBITS;  // zlib: gzip wrapper, trailer checked

} // namespace

CArchiveSource::~CArchiveSource()
{
    if (m_bZlibReady)
        inflateEnd(&m_zlib);
}

// m_nConsumed is the one counter not reset here, so it adds up over several readers. The
// descriptor stays the caller's to close: no close callback is registered.
int CArchiveSource::Open(struct archive* a, int fd)
{
    m_fd = fd;
    m_strError.clear();
    m_nPosition = 0;
    m_guard.Reset();
    m_eGzip = EGzip::Off;
    if (lseek(fd, 0, SEEK_SET) != 0) {
        archive_set_error(a, errno, "Seek failed");
        return ARCHIVE_FATAL;
    }
    if (!m_buffer)
        m_buffer.reset(new char[kIoBlockSize]);
    unsigned char magic[2];
    // pread() leaves the file position at 0, where the first Read has to start.
    if (pread(fd, magic, 2, 0) == 2 && magic[0] == 0x1F && magic[1] == 0x8B) {
        // The zlib state is set up once and only reset for later gzip files, which also keeps the
        // scratch buffer.
        if (!m_bZlibReady) {
            m_scratch.reset(new unsigned char[kScratchSize]);
            m_bZlibReady = inflateInit2(&m_zlib, kGzipWindowBits) == Z_OK;
        } else if (inflateReset(&m_zlib) != Z_OK) {
            archive_set_error(a, ENOMEM, "Cannot reset the gzip check");
            return ARCHIVE_FATAL;
        }
        if (m_bZlibReady)
            m_eGzip = EGzip::Inside;
    }
    archive_read_set_seek_callback(a, Seek);
    return archive_read_open2(a, this, nullptr, Read, Skip, nullptr);
}

bool CArchiveSource::Check(const unsigned char* data, size_t size)
{
    while (size > 0 && m_eGzip != EGzip::Off) {
        if (m_eGzip == EGzip::Between) {
            // Another member may follow; anything else is trailing data, which gzip
            // readers ignore.
            if (data[0] != 0x1F || (size > 1 && data[1] != 0x8B) || inflateReset(&m_zlib) != Z_OK) {
                m_eGzip = EGzip::Off;
                break;
            }
            m_eGzip = EGzip::Inside;
        }
        m_zlib.next_in = const_cast<unsigned char*>(data);
        m_zlib.avail_in = static_cast<uInt>(size);
        int rc;
        // A full output buffer may mean that more output is pending even with no input left, so
        // another round is needed. If nothing was pending, zlib answers Z_BUF_ERROR, which is
        // therefore not treated as damage.
        do {
            m_zlib.next_out = m_scratch.get();
            m_zlib.avail_out = kScratchSize;
            rc = inflate(&m_zlib, Z_NO_FLUSH);
        } while (rc == Z_OK && (m_zlib.avail_in > 0 || m_zlib.avail_out == 0));
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
            m_strError = std::string("damaged gzip data: ") + (m_zlib.msg ? m_zlib.msg : "inflate failed");
            return false;
        }
        // A member may end inside the block: if 600 of 1000 bytes were used, the other 400 go
        // round the outer loop as a possible next member.
        const size_t used = size - m_zlib.avail_in;
        data += used;
        size -= used;
        if (rc == Z_STREAM_END)
            m_eGzip = EGzip::Between;
    }
    return true;
}

la_ssize_t CArchiveSource::Read(struct archive* a, void* self, const void** buffer)
{
    auto* source = static_cast<CArchiveSource*>(self);
    ssize_t n;
    do
        n = read(source->m_fd, source->m_buffer.get(), kIoBlockSize);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        archive_set_error(a, errno, "Read error");
        return -1;
    }
    // At the end of the file n is 0, which passes the check and tells libarchive that the input is
    // over. A member cut short there is reported by Finish.
    if (!source->Check(reinterpret_cast<const unsigned char*>(source->m_buffer.get()), static_cast<size_t>(n))) {
        archive_set_error(a, -1, "%s", source->m_strError.c_str());
        return -1;
    }
    // The guard is given the position of the block's first byte, so m_nPosition may advance only
    // after this call.
    if (!source->m_guard.Watch(source->m_buffer.get(), static_cast<size_t>(n), source->m_nPosition)) {
        source->m_strError = source->m_guard.Error();
        archive_set_error(a, -1, "%s", source->m_strError.c_str());
        return -1;
    }
    *buffer = source->m_buffer.get();
    source->m_nConsumed += static_cast<uint64_t>(n);
    source->m_nPosition += static_cast<uint64_t>(n);
    return n;
}

la_int64_t CArchiveSource::Skip(struct archive*, void* self, la_int64_t request)
{
    auto* source = static_cast<CArchiveSource*>(self);
    // Skipped bytes cannot be checked; gzip input is never skipped, it is decompressed.
    source->m_eGzip = EGzip::Off;
    // lseek() goes past the end without complaint; libarchive must learn that the bytes
    // are missing, which it does when the skip falls short and the next read finds none.
    struct stat st;
    const off_t at = lseek(source->m_fd, 0, SEEK_CUR);
    if (at < 0 || fstat(source->m_fd, &st) != 0)
        return 0;
    // At position 900 of a 1000-byte file, a request for 300 skips 100.
    const la_int64_t left = st.st_size > at ? st.st_size - at : 0;
    const la_int64_t step = request < left ? request : left;
    if (step > 0 && lseek(source->m_fd, step, SEEK_CUR) < 0)
        return 0;
    source->m_nConsumed += static_cast<uint64_t>(step);
    source->m_nPosition += static_cast<uint64_t>(step);
    return step;
}

la_int64_t CArchiveSource::Seek(struct archive* a, void* self, la_int64_t offset, int whence)
{
    auto* source = static_cast<CArchiveSource*>(self);
    source->m_eGzip = EGzip::Off;
    // As with a skip: a place past the end holds no data, and reading there must fail.
    struct stat st;
    const off_t here = lseek(source->m_fd, 0, SEEK_CUR);
    if (here < 0 || fstat(source->m_fd, &st) != 0)
        return ARCHIVE_FATAL;
    const la_int64_t target = whence == SEEK_SET ? offset : whence == SEEK_CUR ? here + offset : st.st_size + offset;
    // A target equal to the file size is allowed: it is the end position, where a read returns no
    // bytes.
    if (target < 0 || target > st.st_size) {
        archive_set_error(a, -1, "Truncated input file (a seek past its end)");
        return ARCHIVE_FATAL;
    }
    const off_t at = lseek(source->m_fd, target, SEEK_SET);
    if (at < 0)
        return ARCHIVE_FATAL;
    // Set rather than added to, and m_nConsumed is left alone, since moving about consumes
    // nothing.
    source->m_nPosition = static_cast<uint64_t>(at);
    return at;
}

bool CArchiveSource::Finish(std::string& error)
{
    // Check leaves this loop early by switching to Off once it meets trailing data that starts no
    // new member.
    while (m_eGzip != EGzip::Off) {
        ssize_t n = read(m_fd, m_buffer.get(), kIoBlockSize);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The end of the file is fine between members, but inside one the rest of its data or
            // its trailer is missing.
            if (m_eGzip == EGzip::Inside) {
                error = n < 0 ? "Read error: " + ErrnoText(errno) : "truncated gzip data";
                return false;
            }
            break;
        }
        if (!Check(reinterpret_cast<const unsigned char*>(m_buffer.get()), static_cast<size_t>(n))) {
            error = m_strError;
            return false;
        }
    }
    return true;
}

} // namespace tsarc
