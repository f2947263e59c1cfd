#include "plugins/tsarc/write/gzipwriter.h"

#include <zlib.h>

namespace tsarc {

CGzipWriter::CGzipWriter(int fd, int level, int threads)
    : m_file(fd), m_pool(*this, level, threads), m_nLevel(level)
{
}

int CGzipWriter::Start()
{
    return m_pool.Start();
}

int CGzipWriter::Open(struct archive* a)
{
    // libarchive would pad the tar to whole 10 KiB blocks for a callback of ours; an
    // archive file needs no padding.
    archive_write_set_bytes_in_last_block(a, 1);
    return archive_write_open(a, this, nullptr, WriteCallback, nullptr);
}

int CGzipWriter::Begin()
{
    m_bBegun = true;
    // No name and no time: the same content always gives the same file. The extra flags
    // say 2 for the slowest level and 4 for the fastest, as zlib sets them.
    const unsigned char xfl = m_nLevel == 9 ? 2 : m_nLevel < 2 ? 4 : 0;
    const unsigned char header[10] = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, xfl, 3};
    if (const int error = m_file.Write(header, sizeof header))
        return error;
    return m_pool.BeginStream(0, false, UINT64_MAX, false);
}

la_ssize_t CGzipWriter::WriteCallback(struct archive* a, void* self, const void* data, size_t size)
{
    auto* writer = static_cast<CGzipWriter*>(self);
    if (writer->m_nError)
        return static_cast<la_ssize_t>(size);
    int error = writer->m_bBegun ? 0 : writer->Begin();
    if (!error)
        error = writer->m_pool.Write(data, size);
    if (error) {
        archive_set_error(a, error, "%s", DeflateFailureText(error).c_str());
        writer->m_nError = error;
    }
    writer->m_nSize += size;
    return static_cast<la_ssize_t>(size);
}

int CGzipWriter::Finish()
{
    if (m_nError)
        return m_nError;
    // An empty single file still gives a whole gzip file.
    if (!m_bBegun)
        if (const int error = Begin())
            return error;
    if (const int error = m_pool.EndStream())
        return error;
    if (const int error = m_pool.Finish())
        return error;
    unsigned char trailer[8];
    for (int i = 0; i < 4; ++i) {
        trailer[i] = static_cast<unsigned char>(m_nCrc >> (8 * i));
        trailer[4 + i] = static_cast<unsigned char>(m_nSize >> (8 * i));
    }
    if (const int error = m_file.Write(trailer, sizeof trailer))
        return error;
    return m_file.Flush();
}

int CGzipWriter::TakePiece(const CDeflatePiece& piece, const unsigned char* data, size_t size)
{
    m_nCrc = static_cast<uint32_t>(crc32_combine(m_nCrc, piece.m_nCrc, static_cast<z_off_t>(piece.m_nSize)));
    return m_file.Write(data, size);
}

} // namespace tsarc
