#include "platform/lockfile.h"

#include "platform/paths.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// True while `path` names the file open at `fd`: a process that removed it between our
// open and our lock leaves a name that is no longer ours.
bool StillNamedBy(const QByteArray& path, int fd)
{
    struct stat named, open;
    return ::lstat(path.constData(), &named) == 0 && ::fstat(fd, &open) == 0 && named.st_dev == open.st_dev
        && named.st_ino == open.st_ino;
}

int LockNow(int fd)
{
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

} // namespace

CLockFile::~CLockFile()
{
    Release();
}

void CLockFile::Release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_path.clear();
}

int CLockFile::Create(const QString& path)
{
    Release();
    const QByteArray name = EncodePath(path);
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    // Between the open and the lock a process cleaning up may take the new file for a
    // dead one and remove it; then the name is given up.
    int code = LockNow(fd);
    if (code == EWOULDBLOCK || (code == 0 && !StillNamedBy(name, fd)))
        code = EEXIST;
    return Hold(fd, name, code);
}

int CLockFile::TakeOver(const QString& path)
{
    Release();
    const QByteArray name = EncodePath(path);
    // Opening never waits (a FIFO) and never follows a link.
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == ELOOP ? EPERM : errno;
    struct stat st;
    int code = ::fstat(fd, &st) == 0 ? 0 : errno;
    if (!code && (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()))
        code = EPERM;
    if (!code)
        code = LockNow(fd);
    if (!code && !StillNamedBy(name, fd))
        code = ENOENT;
    return Hold(fd, name, code);
}

int CLockFile::Hold(int fd, const QByteArray& path, int code)
{
    if (code) {
        ::close(fd);
        return code;
    }
    m_fd = fd;
    m_path = path;
    return 0;
}

int CLockFile::Read(QByteArray& content, qint64 maxBytes) const
{
    content.resize(maxBytes);
    qint64 done = 0;
    while (done < maxBytes) {
        const ssize_t n = ::pread(m_fd, content.data() + done, size_t(maxBytes - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            content.clear();
            return errno;
        }
        if (n == 0)
            break;
        done += n;
    }
    content.truncate(done);
    return 0;
}

int CLockFile::Write(const QByteArray& content)
{
    if (::ftruncate(m_fd, 0) != 0)
        return errno;
    qint64 done = 0;
    while (done < content.size()) {
        const ssize_t n = ::pwrite(m_fd, content.constData() + done, size_t(content.size() - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        done += n;
    }
    return 0;
}

int CLockFile::Remove()
{
    if (m_fd < 0)
        return EBADF;
    const int code = ::unlink(m_path.constData()) == 0 ? 0 : errno;
    Release();
    return code;
}

int OwnFolderIdentity(const QString& path, QByteArray& identity)
{
    // A trailing "/" would make lstat follow a link.
    QByteArray name = EncodePath(path);
    while (name.size() > 1 && name.endsWith('/'))
        name.chop(1);
    struct stat st;
    if (::lstat(name.constData(), &st) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode))
        return ENOTDIR;
    if (st.st_uid != ::geteuid())
        return EPERM;
    identity = QByteArray::number(quint64(st.st_dev)) + ':' + QByteArray::number(quint64(st.st_ino));
    return 0;
}

} // namespace platform
