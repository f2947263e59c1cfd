#include "plugins/tsarc/write/destfile.h"

#include <fcntl.h>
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
    // An unnamed file is linked by its /proc path, which needs no privilege; without /proc
    // it could not be given a name at the end.
    m_fd = open(FolderOf(destination).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (m_fd >= 0 && access("/proc/self/fd", X_OK) != 0) {
        close(m_fd);
        m_fd = -1;
    }
    m_bUnnamed = m_fd >= 0;
    if (!m_bUnnamed) {
        std::string temp = FolderOf(destination) + "/.tsarc-XXXXXX";
        m_fd = mkostemp(temp.data(), O_CLOEXEC);
        if (m_fd < 0)
            return errno;
        m_strTemp = temp;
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
    if (close(m_fd) != 0 && !error)
        error = errno;
    m_fd = -1;
    if (!error && !m_strTemp.empty() && rename(m_strTemp.c_str(), m_strDestination.c_str()) != 0)
        error = errno;
    if (error) {
        Discard();
        return error;
    }
    m_strTemp.clear();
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
    const std::string folder = FolderOf(m_strDestination);
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    uint64_t seed = static_cast<uint64_t>(getpid()) * 0x9E3779B97F4A7C15u ^ static_cast<uint64_t>(m_nInode);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = folder + "/.tsarc-";
        for (int i = 0; i < 6; ++i) {
            seed = seed * 6364136223846793005u + 1442695040888963407u;
            temp += kLetters[(seed >> 33) % (sizeof kLetters - 1)];
        }
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            m_strTemp = temp;
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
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
