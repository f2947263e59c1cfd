/*
 * Keeps a record of each entry that extraction wrote and later compares those records with the
 * folder. Add runs right after an entry is written, because it takes the file's device and inode
 * numbers with lstat at that moment. Check runs once all entries are in and looks at the folder
 * again. The two share a list of records in archive order and a map from cleaned path to the
 * latest record for it. Relative paths are resolved against the working directory, so it must be
 * the same for both calls.
 */
#include "plugins/tsarc/read/extractedentries.h"

#include "plugins/tsarc/names.h"
#include "plugins/tsarc/report.h"

#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace tsarc {

namespace {

// The file an entry name leads to: "a//./b/" and "a/b" are one.
std::string PathOf(const std::string& name)
{
    std::string path;
    size_t start = 0;
    // The bound is inclusive so that a last part, even an empty one, ends the loop: "a/" gives
    // "a", then an empty part that is skipped. A ".." part is kept, and a name such as "./" gives
    // an empty path.
    while (start <= name.size()) {
        size_t slash = name.find('/', start);
        if (slash == std::string::npos)
            slash = name.size();
        const std::string part = name.substr(start, slash - start);
        if (!part.empty() && part != ".")
            path += (path.empty() ? "" : "/") + part;
        start = slash + 1;
    }
    return path;
}

const char* Kind(mode_t type)
{
    switch (type) {
    case S_IFREG:
        return "a file";
    case S_IFDIR:
        return "a folder";
    case S_IFLNK:
        return "a symbolic link";
    default:
        return "something else";
    }
}

bool ReadLink(const std::string& path, std::string& target)
{
    char buffer[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
    if (n < 0)
        return false;
    // readlink writes no terminating zero, so the length comes from its result.
    target.assign(buffer, static_cast<size_t>(n));
    return true;
}

} // namespace

void CExtractedEntries::Add(struct archive_entry* entry, const std::string& name, int64_t dataEnd, CReport& report)
{
    CRecord record;
    record.m_strName = name;
    record.m_strPath = PathOf(name);
    record.m_nType = ExtractedFileType(archive_entry_filetype(entry));
    record.m_bHardlink = archive_entry_hardlink(entry) != nullptr;
    // A hard link keeps size -1, which turns off the size comparison in Check.
    if (record.m_nType == S_IFREG && !record.m_bHardlink)
        record.m_nSize = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : dataEnd;
    if (record.m_nType == S_IFLNK && archive_entry_symlink(entry))
        record.m_strTarget = archive_entry_symlink(entry);
    // A hard link that carries the data of the file it names (cpio's newc writes the data
    // with the last name of a file, the earlier names empty) gives that file its size.
    const int64_t linkData = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : dataEnd;
    // With "a" empty and "b" a hard link to it carrying 10 bytes, the record of "a" changes from 0
    // to 10. A link without data leaves the size alone.
    if (record.m_bHardlink && linkData > 0) {
        const auto target = m_mapByPath.find(PathOf(archive_entry_hardlink(entry)));
        if (target != m_mapByPath.end() && m_arrRecords[target->second].m_nType == S_IFREG)
            m_arrRecords[target->second].m_nSize = linkData;
    }
    struct stat st;
    if (lstat(record.m_strPath.empty() ? "." : record.m_strPath.c_str(), &st) == 0) {
        record.m_bFound = true;
        record.m_nDevice = st.st_dev;
        record.m_nInode = st.st_ino;
    }

    // The index is that of the record pushed at the end, so nothing may be pushed in between.
    const auto [it, added] = m_mapByPath.try_emplace(record.m_strPath, m_arrRecords.size());
    if (!added) {
        const CRecord& earlier = m_arrRecords[it->second];
        if (earlier.m_nType != S_IFDIR || record.m_nType != S_IFDIR)
            report.Warning(earlier.m_strName, "replaced by a later entry of the same name");
        it->second = m_arrRecords.size();
    }
    m_arrRecords.push_back(std::move(record));
}

bool CExtractedEntries::Check(CReport& report) const
{
    for (size_t i = 0; i < m_arrRecords.size(); ++i) {
        const CRecord& record = m_arrRecords[i];
        // A later entry took over this path, so only its record can match the folder.
        if (m_mapByPath.at(record.m_strPath) != i)
            continue;
        const std::string path = record.m_strPath.empty() ? "." : record.m_strPath;
        std::string problem;
        struct stat st;
        std::string target;
        // This test comes first because the later ones read st, which is filled only when lstat
        // succeeds.
        if (!record.m_bFound || lstat(path.c_str(), &st) != 0) {
            problem = "is missing from the folder";
        } else if (!record.m_bHardlink && (st.st_mode & S_IFMT) != record.m_nType) {
            problem = std::string("is ") + Kind(st.st_mode & S_IFMT) + " in the folder, not " + Kind(record.m_nType);
        } else if (record.m_nSize >= 0 && st.st_size != record.m_nSize) {
            problem = "holds " + std::to_string(st.st_size) + " bytes in the folder, not "
                + std::to_string(record.m_nSize);
        } else if (record.m_nType == S_IFLNK && (!ReadLink(path, target) || target != record.m_strTarget)) {
            problem = "links to \"" + target + "\" in the folder, not to \"" + record.m_strTarget + "\"";
        } else if (st.st_dev != record.m_nDevice || st.st_ino != record.m_nInode) {
            // Type, size and target can all match and the file still be another one: where "A" and
            // "a" are one name, a second file of equal size is told apart only by its device and
            // inode.
            problem = "was replaced in the folder after it was extracted";
        }
        if (!problem.empty()) {
            report.Error(record.m_strName, "extracted, but " + problem);
            return false;
        }
    }
    return true;
}

} // namespace tsarc
