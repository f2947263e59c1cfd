/*
 * Collects writes in one 256 KiB buffer and hands them to the descriptor in order. The buffer
 * holds the bytes that belong at file offset m_nFlushed onward, and Patch relies on that to tell
 * bytes in the file from bytes in memory. Nothing flushes on destruction, so the tail reaches the
 * file only through Flush.
 */
#include "plugins/tsarc/write/outputfile.h"

#include "plugins/tsarc/handles.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace tsarc {

namespace {

constexpr size_t kBufferSize = 256 << 10;

} // namespace

COutputFile::COutputFile(int fd)
    : m_fd(fd), m_buffer(new (std::nothrow) unsigned char[kBufferSize])
{
    if (!m_buffer)
        m_nError = ENOMEM;
}

int COutputFile::Write(const void* data, size_t size)
{
    if (m_nError)
        return m_nError;
    if (m_nBuffered + size <= kBufferSize) {
        std::memcpy(m_buffer.get() + m_nBuffered, data, size);
        m_nBuffered += size;
        return 0;
    }
    if (const int error = Flush())
        return error;
    if (size < kBufferSize) {
        std::memcpy(m_buffer.get(), data, size);
        m_nBuffered = size;
        return 0;
    }
    // Deflated blocks are large: they go out without a copy.
    return WriteOut(data, size);
}

int COutputFile::Patch(uint64_t offset, const void* data, size_t size)
{
    // The range must lie within bytes already passed to Write; nothing here checks it.
    if (m_nError)
        return m_nError;
    const auto* bytes = static_cast<const unsigned char*>(data);
    // The part still in the buffer is changed there, the rest in the file.
    if (offset < m_nFlushed) {
        // With 1000 bytes flushed, 20 bytes at offset 990 split into 10 for the file and 10 for
        // the buffer's start.
        const size_t n = static_cast<size_t>(std::min<uint64_t>(size, m_nFlushed - offset));
        if ((m_nError = WriteFullyAt(m_fd, static_cast<int64_t>(offset), bytes, n)))
            return m_nError;
        bytes += n;
        offset += n;
        size -= n;
    }
    if (size > 0)
        std::memcpy(m_buffer.get() + (offset - m_nFlushed), bytes, size);
    return 0;
}

int COutputFile::Flush()
{
    if (m_nError)
        return m_nError;
    const size_t n = m_nBuffered;
    m_nBuffered = 0;
    return WriteOut(m_buffer.get(), n);
}

int COutputFile::WriteOut(const void* data, size_t size)
{
    if ((m_nError = WriteFully(m_fd, data, size)))
        return m_nError;
    m_nFlushed += size;
    return 0;
}

} // namespace tsarc
