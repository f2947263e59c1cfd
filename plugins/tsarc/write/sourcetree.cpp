/*
 * Walks a directory tree depth first and turns what the patterns select into a flat list of
 * entries. ListFolder gets a folder's sorted names from ReadNames, examines each one and calls
 * itself for subfolders. Paths are resolved from the root descriptor, and the first error ends the
 * whole walk, leaving in `entries` what was gathered so far.
 */
#include "plugins/tsarc/write/sourcetree.h"

#include "plugins/tsarc/patterns.h"
#include "plugins/tsarc/report.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tsarc {

namespace {

int ReadNames(int rootFd, const std::string& folder, std::vector<std::string>& names)
{
    const int fd = openat(rootFd, folder.empty() ? "." : folder.c_str(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno;
    // On success `dir` owns the descriptor and closedir closes it; only after a failure must it be
    // closed here.
    DIR* dir = fdopendir(fd);
    if (!dir) {
        const int error = errno;
        close(fd);
        return error;
    }
    // readdir returns null both at the end and on an error, so errno is cleared before each call
    // to tell them apart.
    errno = 0;
    while (const dirent* item = readdir(dir)) {
        const std::string name = item->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
        errno = 0;
    }
    const int error = errno;
    closedir(dir);
    std::sort(names.begin(), names.end());
    return error;
}

// Folders are listed by their relative path from the root, one at a time, so a deep
// tree never holds more than one folder open.
int ListFolder(int rootFd, const std::string& folder, const CPatternSet& patterns,
               const std::vector<CFileId>& skip, std::vector<CSourceEntry>& entries,
               CReport& report, std::string& failedPath)
{
    std::vector<std::string> names;
    if (const int error = ReadNames(rootFd, folder, names)) {
        failedPath = folder.empty() ? "." : folder;
        return error;
    }
    for (const std::string& name : names) {
        CSourceEntry entry;
        entry.m_strPath = folder.empty() ? name : folder + "/" + name;
        if (fstatat(rootFd, entry.m_strPath.c_str(), &entry.m_stat, AT_SYMLINK_NOFOLLOW) != 0) {
            failedPath = entry.m_strPath;
            return errno;
        }
        const bool isSkipped = std::any_of(skip.begin(), skip.end(), [&](const CFileId& id) {
            return id.m_nDevice == entry.m_stat.st_dev && id.m_nInode == entry.m_stat.st_ino;
        });
        if (isSkipped) {
            report.Warning(entry.m_strPath, "skipped: it is the archive being written");
            continue;
        }
        const mode_t type = entry.m_stat.st_mode & S_IFMT;
        if (S_ISLNK(type)) {
            // A target of 11 bytes gets a buffer of 12, cut below to the 11 that readlinkat
            // returns, as it adds no terminator. A reported size of 0 gets 4096 bytes.
            std::string target(entry.m_stat.st_size > 0 ? entry.m_stat.st_size + 1 : 4096, '\0');
            const ssize_t n = readlinkat(rootFd, entry.m_strPath.c_str(), target.data(), target.size());
            if (n < 0) {
                failedPath = entry.m_strPath;
                return errno;
            }
            target.resize(static_cast<size_t>(n));
            entry.m_strLinkTarget = std::move(target);
        }
        const bool selected = patterns.Selects(entry.m_strPath);
        // A folder is entered even when not selected itself, since the patterns may select
        // something below it. Its path is copied first because the move may empty the entry's.
        if (S_ISDIR(type)) {
            const std::string path = entry.m_strPath;
            if (selected)
                entries.push_back(std::move(entry));
            if (const int error = ListFolder(rootFd, path, patterns, skip, entries, report, failedPath))
                return error;
        } else if (!selected) {
            // Comes before the type checks, so an unselected socket or device draws no warning.
            continue;
        } else if (S_ISREG(type) || S_ISLNK(type)) {
            entries.push_back(std::move(entry));
        } else {
            report.Warning(entry.m_strPath, "skipped: not a file, folder or link");
        }
    }
    return 0;
}

} // namespace

int ListSourceTree(int rootFd, const CPatternSet& patterns, const std::vector<CFileId>& skip,
                   std::vector<CSourceEntry>& entries, CReport& report, std::string& failedPath)
{
    // The empty string stands for the root, so paths start with a name, not with "./".
    return ListFolder(rootFd, std::string(), patterns, skip, entries, report, failedPath);
}

} // namespace tsarc
