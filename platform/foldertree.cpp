#include "platform/foldertree.h"

#include "platform/paths.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Folders held open at once. A deeper tree closes its upper folders and finds them again
// through "..", so that no depth runs out of descriptors.
constexpr size_t kMaxOpenFolders = 64;

bool IsDotOrDotDot(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Emptying a folder needs its owner's read, write and search rights. The tree's folders are
// ours to remove, so one of ours that lacks them (an archive may bring 0555 or 0000) gets them.
bool LacksOwnerRights(const struct stat& st)
{
    return (st.st_mode & S_IRWXU) != S_IRWXU && st.st_uid == ::geteuid();
}

// Opens the folder `name` of the folder `parent` (AT_FDCWD: a path) and reads its identity.
// Returns the descriptor, or -1 with errno set; a link is never followed.
int OpenFolder(int parent, const char* name, struct stat& st)
{
    int fd = ::openat(parent, name, kFolderFlags);
    if (fd < 0 && errno == EACCES) {
        struct stat link;
        if (::fstatat(parent, name, &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(link.st_mode) && LacksOwnerRights(link)
            && ::fchmodat(parent, name, (link.st_mode & 07777) | S_IRWXU, AT_SYMLINK_NOFOLLOW) == 0)
            fd = ::openat(parent, name, kFolderFlags);
        else
            errno = EACCES;
    }
    if (fd < 0)
        return -1;
    if (::fstat(fd, &st) != 0) {
        const int code = errno;
        ::close(fd);
        errno = code;
        return -1;
    }
    if (LacksOwnerRights(st))
        ::fchmod(fd, (st.st_mode & 07777) | S_IRWXU); // a refusal shows as the removal's own error
    return fd;
}

// One folder on the way down: its listing (closed while it is far above the current one),
// its identity, and its name in the folder above.
struct CLevel
{
    DIR* dir = nullptr;
    dev_t dev = 0;
    ino_t ino = 0;
    std::string name;
};

class CTreeWalk
{
public:
    ~CTreeWalk()
    {
        for (CLevel& level : m_levels) {
            if (level.dir)
                ::closedir(level.dir);
        }
    }

    // Empties the folder open at `fd` (taking ownership of it), depth first.
    int Empty(int fd, const struct stat& st)
    {
        if (const int code = Push(fd, st, std::string()))
            return code;
        while (!m_levels.empty()) {
            DIR* dir = m_levels.back().dir;
            errno = 0;
            const dirent* entry = ::readdir(dir);
            if (!entry) {
                if (errno != 0)
                    return errno;
                if (m_levels.size() == 1)
                    return 0; // the caller removes the top folder by its path
                if (const int code = Climb())
                    return code;
                continue;
            }
            if (IsDotOrDotDot(entry->d_name))
                continue;
            if (const int code = RemoveEntry(::dirfd(dir), entry))
                return code;
        }
        return 0;
    }

private:
    int Push(int fd, const struct stat& st, std::string name)
    {
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            const int code = errno;
            ::close(fd);
            return code;
        }
        m_levels.push_back({dir, st.st_dev, st.st_ino, std::move(name)});
        if (m_levels.size() > kMaxOpenFolders) {
            CLevel& far = m_levels[m_levels.size() - 1 - kMaxOpenFolders];
            if (far.dir) {
                ::closedir(far.dir);
                far.dir = nullptr;
            }
        }
        return 0;
    }

    int RemoveEntry(int parent, const dirent* entry)
    {
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st;
            if (::fstatat(parent, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                return errno;
            isFolder = S_ISDIR(st.st_mode);
        }
        if (!isFolder)
            return ::unlinkat(parent, entry->d_name, 0) == 0 ? 0 : errno;
        struct stat st;
        const int child = OpenFolder(parent, entry->d_name, st);
        if (child < 0) {
            // A folder that cannot be listed is still removed when it happens to be empty.
            return ::unlinkat(parent, entry->d_name, AT_REMOVEDIR) == 0 ? 0 : errno;
        }
        return Push(child, st, entry->d_name);
    }

    // The current folder is empty: go back to the folder above and remove it from there.
    int Climb()
    {
        CLevel& parent = m_levels[m_levels.size() - 2];
        if (!parent.dir) {
            // Found again through "..", and only if it is the very folder we came down from.
            const int fd = ::openat(::dirfd(m_levels.back().dir), "..", kFolderFlags);
            if (fd < 0)
                return errno;
            struct stat st;
            const int code = ::fstat(fd, &st) != 0 ? errno
                : (st.st_dev != parent.dev || st.st_ino != parent.ino) ? ESTALE // moved meanwhile
                : 0;
            if (code) {
                ::close(fd);
                return code;
            }
            parent.dir = ::fdopendir(fd);
            if (!parent.dir) {
                const int code = errno;
                ::close(fd);
                return code;
            }
        }
        const std::string name = std::move(m_levels.back().name);
        ::closedir(m_levels.back().dir);
        m_levels.pop_back();
        return ::unlinkat(::dirfd(m_levels.back().dir), name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
    }

    std::vector<CLevel> m_levels;
};

} // namespace

int RemoveTree(const QString& folder)
{
    QByteArray path = EncodePath(folder);
    // "link/" would make the kernel follow the link: the name itself is what is removed.
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    struct stat st;
    const int fd = OpenFolder(AT_FDCWD, path.constData(), st);
    if (fd < 0 && (errno == ENOTDIR || errno == ELOOP))
        return ENOTDIR;
    if (fd >= 0) {
        if (const int code = CTreeWalk().Empty(fd, st))
            return code;
    }
    // A folder that could not be listed is still removed when it happens to be empty.
    return ::rmdir(path.constData()) == 0 ? 0 : errno;
}

} // namespace platform
