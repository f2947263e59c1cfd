#include "platform/files.h"

#include "platform/paths.h"

#include <QRandomGenerator>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform {

namespace {

int CloseChecked(int fd)
{
    return ::close(fd) == 0 ? 0 : errno;
}

// Writes all bytes, retrying short writes and interruptions.
int WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += n;
        size -= size_t(n);
    }
    return 0;
}

int CopyContent(int in, int out, off_t size)
{
    // A file that says it is empty may still have content (those of /proc): it is read to
    // its end below.
    off_t left = size;
    while (left > 0) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t(left), 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Older kernels refuse some pairs of file systems: fall back to plain copying.
            if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)
                break;
            return errno;
        }
        if (n == 0)
            break; // The source shrank meanwhile.
        left -= n;
    }
    if (size > 0 && left == 0)
        return 0;
    // Files whose size the kernel reports wrongly (those of /proc) and the fallback above.
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return 0;
        if (const int code = WriteAll(out, buffer, size_t(n)))
            return code;
    }
}

// Opens the copy's target for writing. Whatever stands there that is not a regular file
// or a folder (a link, a FIFO, a device, a socket) is replaced, never written through nor
// waited on. Returns the descriptor, or -1 with errno set.
int OpenCopyTarget(const QByteArray& target)
{
    struct stat st;
    if (::lstat(target.constData(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)
        && ::unlink(target.constData()) != 0)
        return -1;
    const int fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                          0600);
    if (fd < 0)
        return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // Something else took the name meanwhile.
        ::close(fd);
        errno = EEXIST;
        return -1;
    }
    return fd;
}

} // namespace

FileKind KindOf(const QString& path)
{
    struct stat st;
    if (::stat(EncodePath(path).constData(), &st) != 0)
        return FileKind::None;
    if (S_ISREG(st.st_mode))
        return FileKind::Regular;
    if (S_ISDIR(st.st_mode))
        return FileKind::Folder;
    if (S_ISFIFO(st.st_mode))
        return FileKind::Fifo;
    if (S_ISSOCK(st.st_mode))
        return FileKind::Socket;
    return FileKind::Device;
}

bool PathExists(const QString& path)
{
    struct stat st;
    return ::lstat(EncodePath(path).constData(), &st) == 0;
}

int RegularFileSize(const QString& path, quint64& size)
{
    struct stat st;
    if (::stat(EncodePath(path).constData(), &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode))
        return S_ISDIR(st.st_mode) ? EISDIR : NOT_A_REGULAR_FILE;
    size = quint64(st.st_size);
    return 0;
}

int FreeSpace(const QString& path, quint64& bytes)
{
    struct statvfs vfs;
    if (::statvfs(EncodePath(path).constData(), &vfs) != 0)
        return errno;
    bytes = quint64(vfs.f_bavail) * vfs.f_frsize;
    return 0;
}

bool IsFolder(const QString& path)
{
    return KindOf(path) == FileKind::Folder;
}

bool IsRegularFile(const QString& path)
{
    return KindOf(path) == FileKind::Regular;
}

int CreateFolder(const QString& path)
{
    // Work folders hold the user's files: nobody else may read or plant anything there.
    return ::mkdir(EncodePath(path).constData(), 0700) == 0 ? 0 : errno;
}

int RemoveEmptyFolder(const QString& path)
{
    return ::rmdir(EncodePath(path).constData()) == 0 ? 0 : errno;
}

int DeleteFile(const QString& path)
{
    return ::unlink(EncodePath(path).constData()) == 0 ? 0 : errno;
}

int ListFolder(const QString& folder, QStringList& names)
{
    DIR* dir = ::opendir(EncodePath(folder).constData());
    if (!dir)
        return errno;
    names.clear();
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (!(name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))))
            names.append(DecodePath(name));
    }
    const int code = errno;
    ::closedir(dir);
    return code;
}

int CheckRegularFile(const QString& path)
{
    struct stat st;
    if (::stat(EncodePath(path).constData(), &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode))
        return S_ISDIR(st.st_mode) ? EISDIR : NOT_A_REGULAR_FILE;
    return 0;
}

int CopyFileReplacing(const QString& source, const QString& target)
{
    const QByteArray from = EncodePath(source);
    // Looked at before opening: opening a device may do something of its own, and opening
    // a FIFO without a writer would wait for one.
    if (const int code = CheckRegularFile(source))
        return code;
    struct stat st;
    // Something else may have taken the file's place meanwhile: it must not block the open.
    const int in = ::open(from.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (in < 0)
        return errno;
    const int opened = ::fstat(in, &st) != 0 ? errno
        : S_ISREG(st.st_mode)                ? 0
        : S_ISDIR(st.st_mode)                ? EISDIR
                                             : NOT_A_REGULAR_FILE;
    if (opened) {
        ::close(in);
        return opened;
    }
    const int out = OpenCopyTarget(EncodePath(target));
    if (out < 0) {
        const int code = errno;
        ::close(in);
        return code;
    }
    int code = CopyContent(in, out, st.st_size);
    if (code == 0 && ::fchmod(out, st.st_mode & 0777) != 0)
        code = errno;
    if (code == 0) {
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out, times); // Times are a courtesy: a refusal does not fail the copy.
    }
    const int closed = CloseChecked(out);
    ::close(in);
    return code ? code : closed;
}

int ReadRegularFile(const QString& path, qint64 maxBytes, QByteArray& content)
{
    const QByteArray name = EncodePath(path);
    struct stat st;
    // Looked at before opening: opening a device may do something of its own.
    if (::stat(name.constData(), &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode))
        return NOT_A_REGULAR_FILE;
    // A FIFO may have taken the file's place meanwhile: it must not block the open.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int code = 0;
    if (::fstat(fd, &st) != 0)
        code = errno;
    else if (!S_ISREG(st.st_mode))
        code = NOT_A_REGULAR_FILE;
    else if (st.st_size > maxBytes)
        code = EFBIG;
    QByteArray data;
    if (code == 0)
        data.reserve(qsizetype(st.st_size));
    char buffer[1 << 16];
    while (code == 0) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno != EINTR)
                code = errno;
            continue;
        }
        if (n == 0)
            break;
        if (data.size() + n > maxBytes)
            code = EFBIG;
        else
            data.append(buffer, n);
    }
    ::close(fd);
    if (code == 0)
        content = std::move(data);
    return code;
}

int AddOwnerWrite(const QString& path)
{
    const QByteArray name = EncodePath(path);
    struct stat st;
    if (::stat(name.constData(), &st) != 0)
        return errno;
    if (st.st_mode & S_IWUSR)
        return 0;
    return ::chmod(name.constData(), (st.st_mode & 07777) | S_IWUSR) == 0 ? 0 : errno;
}

CAtomicFileWriter::~CAtomicFileWriter()
{
    Discard();
}

void CAtomicFileWriter::Discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temp.isEmpty()) {
        ::unlink(m_temp.constData());
        m_temp.clear();
    }
    m_pending.clear();
    m_bInPlace = false;
}

int CAtomicFileWriter::Open(const QString& target)
{
    Discard();
    m_target = EncodePath(target);
    // The new file keeps the old one's permissions (owner write added); a new file gets
    // what the umask allows.
    mode_t mode = 0666;
    struct stat st;
    const bool replacing = ::stat(m_target.constData(), &st) == 0;
    if (replacing)
        mode = (st.st_mode & 0777) | S_IWUSR;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray temp = m_target + ".tmp" + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            if (replacing)
                ::fchmod(fd, mode); // Past the umask, as the old file had it.
            m_fd = fd;
            m_temp = temp;
            return 0;
        }
        const int code = errno;
        if (code == EEXIST)
            continue;
        // A folder the user may not write to can hold a file the user may.
        if ((code == EACCES || code == EPERM) && OpenInPlace() == 0)
            return 0;
        return code;
    }
    return EEXIST;
}

int CAtomicFileWriter::OpenInPlace()
{
    // Never through a link (the atomic way replaces a link too), never waiting on a FIFO.
    const int fd = ::open(m_target.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return NOT_A_REGULAR_FILE;
    }
    m_fd = fd;
    m_bInPlace = true;
    return 0;
}

int CAtomicFileWriter::Write(const QByteArray& bytes)
{
    if (m_fd < 0)
        return EBADF;
    // In place, the old content is gone once writing starts: nothing is written before
    // the whole text is known and its room reserved.
    if (m_bInPlace) {
        m_pending += bytes;
        return 0;
    }
    return WriteAll(m_fd, bytes.constData(), size_t(bytes.size()));
}

int CAtomicFileWriter::Commit()
{
    m_bWriteFailed = false;
    if (m_fd < 0)
        return EBADF;
    if (m_bInPlace) {
        const int code = CommitInPlace();
        Discard();
        return code;
    }
    int code = ::fsync(m_fd) == 0 ? 0 : errno;
    const int closed = CloseChecked(m_fd);
    m_fd = -1;
    if (code == 0 && closed != 0) {
        code = closed;
        m_bWriteFailed = true;
    }
    if (code == 0 && ::rename(m_temp.constData(), m_target.constData()) != 0)
        code = errno;
    if (code == 0)
        m_temp.clear();
    else
        Discard();
    return code;
}

int CAtomicFileWriter::CommitInPlace()
{
    const char* data = m_pending.constData();
    const off_t size = off_t(m_pending.size());
    // Room for the whole text before the old one is touched (where the file system can
    // reserve it), so that a full disk fails here with the old content intact.
    while (size > 0 && ::fallocate(m_fd, FALLOC_FL_KEEP_SIZE, 0, size) != 0) {
        if (errno == EOPNOTSUPP || errno == ENOSYS)
            break;
        if (errno != EINTR)
            return errno;
    }
    off_t written = 0;
    while (written < size) {
        const ssize_t n = ::pwrite(m_fd, data + written, size_t(size - written), written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int code = n < 0 ? errno : EIO;
            m_bWriteFailed = true;
            // Old text may follow the new: keep only the new text's whole lines. Should
            // that fail too, the write's own failure is still the one to report.
            const qsizetype lastLine = written > 0 ? m_pending.lastIndexOf('\n', qsizetype(written) - 1) : -1;
            [[maybe_unused]] const int cut = ::ftruncate(m_fd, off_t(lastLine + 1));
            return code;
        }
        written += n;
    }
    if (::ftruncate(m_fd, size) != 0 || ::fsync(m_fd) != 0)
        return errno;
    const int closed = CloseChecked(m_fd);
    m_fd = -1;
    m_bWriteFailed = closed != 0;
    return closed;
}

} // namespace platform
