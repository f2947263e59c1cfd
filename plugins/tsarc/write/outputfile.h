#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tsarc {

// The new archive's bytes on their way to its file, through a buffer, so that the many
// small headers of an archive of small files cost few system calls. Bytes already written
// can be changed in place (a zip header gets its sizes once the data is known).
class COutputFile
{
public:
    // `fd`: a regular file open for writing, positioned at its start.
    explicit COutputFile(int fd);

    // Each returns 0 or an errno value; after a failure every later call fails with it.
    int Write(const void* data, size_t size);
    int Patch(uint64_t offset, const void* data, size_t size);
    int Flush();

    // Bytes written so far, buffered ones included.
    uint64_t Position() const { return m_nFlushed + m_nBuffered; }

private:
    int WriteOut(const void* data, size_t size);

    int m_fd;
    std::unique_ptr<unsigned char[]> m_buffer;
    size_t m_nBuffered = 0;
    uint64_t m_nFlushed = 0;
    int m_nError = 0;
};

} // namespace tsarc
