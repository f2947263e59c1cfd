#pragma once

#include <archive.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace tsarc {

struct CReadArchiveFree
{
    void operator()(struct archive* a) const { archive_read_free(a); }
};
struct CWriteArchiveFree
{
    void operator()(struct archive* a) const { archive_write_free(a); }
};
using CReadArchive = std::unique_ptr<struct archive, CReadArchiveFree>;
using CWriteArchive = std::unique_ptr<struct archive, CWriteArchiveFree>;

class CFileDescriptor
{
public:
    explicit CFileDescriptor(int fd = -1) : m_fd(fd) {}
    ~CFileDescriptor()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    CFileDescriptor(const CFileDescriptor&) = delete;
    CFileDescriptor& operator=(const CFileDescriptor&) = delete;

    void Reset(int fd)
    {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = fd;
    }
    int Get() const { return m_fd; }
    bool IsOpen() const { return m_fd >= 0; }

private:
    int m_fd;
};

// Reads exactly `size` bytes at `offset`, leaving the descriptor's position where it is;
// false when the file ends first or reading fails.
inline bool ReadFullyAt(int fd, int64_t offset, void* data, size_t size)
{
    auto* bytes = static_cast<char*>(data);
    for (size_t done = 0; done < size;) {
        const ssize_t n = pread(fd, bytes + done, size - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes all `size` bytes at the descriptor's position; 0, or the errno of the failure.
inline int WriteFully(int fd, const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

// Writes all `size` bytes at `offset`, leaving the descriptor's position where it is; 0, or
// the errno of the failure.
inline int WriteFullyAt(int fd, int64_t offset, const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    for (size_t done = 0; done < size;) {
        const ssize_t n = pwrite(fd, bytes + done, size - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        done += static_cast<size_t>(n);
    }
    return 0;
}

// libarchive's own error numbers for a bad format and for a misuse; its public header does
// not name them.
constexpr int kArchiveErrnoFileFormat = EILSEQ;
constexpr int kArchiveErrnoProgrammer = EINVAL;

// Size of the blocks read from an archive and from files being archived.
constexpr size_t kIoBlockSize = 1 << 20;

} // namespace tsarc
