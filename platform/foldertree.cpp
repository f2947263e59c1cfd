#include "platform/foldertree.h"

#include "platform/paths.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool IsDotOrDotDot(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Empties the folder open at `fd` (taking ownership of it).
int EmptyFolder(int fd)
{
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        const int code = errno;
        ::close(fd);
        return code;
    }
    int code = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            code = errno;
            break;
        }
        if (IsDotOrDotDot(entry->d_name))
            continue;
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st;
            if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                code = errno;
                break;
            }
            isFolder = S_ISDIR(st.st_mode);
        }
        if (isFolder) {
            const int child = ::openat(::dirfd(dir), entry->d_name, kFolderFlags);
            if (child < 0) {
                code = errno;
                break;
            }
            if ((code = EmptyFolder(child)) != 0)
                break;
            if (::unlinkat(::dirfd(dir), entry->d_name, AT_REMOVEDIR) != 0) {
                code = errno;
                break;
            }
        } else if (::unlinkat(::dirfd(dir), entry->d_name, 0) != 0) {
            code = errno;
            break;
        }
    }
    ::closedir(dir);
    return code;
}

} // namespace

int RemoveTree(const QString& folder)
{
    QByteArray path = EncodePath(folder);
    // "link/" would make the kernel follow the link: the name itself is what is removed.
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    const int fd = ::open(path.constData(), kFolderFlags);
    if (fd < 0 && (errno == ENOTDIR || errno == ELOOP))
        return ENOTDIR;
    if (fd >= 0) {
        if (const int code = EmptyFolder(fd))
            return code;
    }
    // A folder that could not be listed is still removed when it happens to be empty.
    return ::rmdir(path.constData()) == 0 ? 0 : errno;
}

} // namespace platform
