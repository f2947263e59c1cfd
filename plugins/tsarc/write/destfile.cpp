#include "plugins/tsarc/write/destfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tsarc {

namespace {

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// umask() can only be read by changing it, which races with other threads creating files;
// the kernel also shows it in /proc (Linux 4.7 and later).
mode_t CurrentUmask()
{
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            if (std::strncmp(line, "Umask:", 6) == 0) {
                std::fclose(status);
                return static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8)) & 0777;
            }
        }
        std::fclose(status);
    }
    const mode_t mask = umask(022);
    umask(mask);
    return mask;
}

constexpr char kTempPrefix[] = ".tsarc-";
constexpr size_t kTempNameLength = sizeof kTempPrefix - 1 + 6;

// Gives `take` free temporary names in `folder` until it answers other than EEXIST: its
// answer, or EEXIST when every name tried was taken. `seed` varies the names.
template <typename Take>
int TakeTemporaryName(const std::string& folder, uint64_t seed, std::string& name, Take take)
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    seed ^= static_cast<uint64_t>(getpid()) * 0x9E3779B97F4A7C15u;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = folder + "/" + kTempPrefix;
        for (int i = 0; i < 6; ++i) {
            seed = seed * 6364136223846793005u + 1442695040888963407u;
            temp += kLetters[(seed >> 33) % (sizeof kLetters - 1)];
        }
        const int error = take(temp);
        if (error != EEXIST) {
            if (error == 0)
                name = temp;
            return error;
        }
    }
    return EEXIST;
}

// Removes the temporary files of runs that ended before they renamed theirs (a kill, a
// power cut). A run holds a lock on its file from before the file has a name to after the
// name is gone, so a file that can be locked is a dead run's. Only regular files of this
// user with a temporary name are touched; one still being made has mode 0.
void RemoveLeftovers(const std::string& folder)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    const int folderFd = dirfd(dir);
    while (const struct dirent* item = readdir(dir)) {
        const std::string_view name = item->d_name;
        if (name.size() != kTempNameLength || !name.starts_with(kTempPrefix))
            continue;
        const int fd = openat(folderFd, item->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat held;
        struct stat named;
        if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == geteuid() && (held.st_mode & 07777) != 0
            && flock(fd, LOCK_EX | LOCK_NB) == 0
            // The name may have been renamed away meanwhile; then it is no leftover.
            && fstatat(folderFd, item->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev
            && named.st_ino == held.st_ino)
            unlinkat(folderFd, item->d_name, 0);
        close(fd);
    }
    closedir(dir);
}

} // namespace

CDestinationFile::~CDestinationFile()
{
    Discard();
}

int CDestinationFile::Create(const std::string& destination)
{
    m_strDestination = destination;
    struct stat st;
    if (lstat(destination.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return EISDIR;
        m_bReplaces = true;
    }
    const std::string folder = FolderOf(destination);
    RemoveLeftovers(folder);
    // An unnamed file is linked by its /proc path, which needs no privilege; without /proc
    // it could not be given a name at the end.
    m_fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (m_fd >= 0 && access("/proc/self/fd", X_OK) != 0) {
        close(m_fd);
        m_fd = -1;
    }
    m_bUnnamed = m_fd >= 0;
    if (m_bUnnamed) {
        // Locked before it has a name, so that no other run ever takes it for a leftover.
        flock(m_fd, LOCK_EX);
    } else {
        // Made with mode 0, which RemoveLeftovers leaves alone, until it is locked.
        const int error = TakeTemporaryName(folder, reinterpret_cast<uintptr_t>(this), m_strTemp,
                                            [this](const std::string& temp) {
                                                m_fd = open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0);
                                                return m_fd >= 0 ? 0 : errno;
                                            });
        if (error)
            return error;
        if (flock(m_fd, LOCK_EX) != 0 || fchmod(m_fd, 0600) != 0) {
            const int failure = errno;
            Discard();
            return failure;
        }
    }
    if (fstat(m_fd, &st) == 0) {
        m_nDevice = st.st_dev;
        m_nInode = st.st_ino;
    }
    return 0;
}

int CDestinationFile::Commit()
{
    int error = 0;
    if (fchmod(m_fd, 0666 & ~CurrentUmask()) != 0)
        error = errno;
    // A rename that reaches the disk before the data would leave an empty file where the
    // old archive was; a new name risks nothing, so it skips the wait.
    if (!error && m_bReplaces && fsync(m_fd) != 0)
        error = errno;
    if (!error && m_bUnnamed) {
        // A new name is taken directly; anything at the name (there when the call began,
        // or made since) is replaced by a rename, as from a named temporary file.
        const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, m_strDestination.c_str(), AT_SYMLINK_FOLLOW) == 0)
            m_bUnnamed = false;
        else if (errno != EEXIST)
            error = errno;
        else
            error = LinkUnnamed();
    }
    // The file stays open, and so locked, until its temporary name is gone.
    if (!error && !m_strTemp.empty() && rename(m_strTemp.c_str(), m_strDestination.c_str()) != 0)
        error = errno;
    if (!error)
        m_strTemp.clear();
    if (close(m_fd) != 0 && !error)
        error = errno;
    m_fd = -1;
    if (error) {
        Discard();
        return error;
    }
    if (m_bReplaces) {
        const int folder = open(FolderOf(m_strDestination).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            fsync(folder);
            close(folder);
        }
    }
    return 0;
}

int CDestinationFile::LinkUnnamed()
{
    const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
    return TakeTemporaryName(FolderOf(m_strDestination), static_cast<uint64_t>(m_nInode), m_strTemp,
                             [&self](const std::string& temp) {
                                 return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0
                                     ? 0
                                     : errno;
                             });
}

void CDestinationFile::Discard()
{
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
    if (!m_strTemp.empty()) {
        unlink(m_strTemp.c_str());
        m_strTemp.clear();
    }
}

} // namespace tsarc
