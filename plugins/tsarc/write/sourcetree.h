#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

namespace tsarc {

class CPatternSet;
class CReport;

// One file, folder or link under the folder being archived.
struct CSourceEntry
{
    std::string m_strPath;        // relative to the folder, "/"-separated
    struct stat m_stat;           // as lstat saw it while listing
    std::string m_strLinkTarget;  // symbolic links only
};

struct CFileId
{
    dev_t m_nDevice;
    ino_t m_nInode;
};

// Lists everything under `rootFd` that the patterns select: names in byte order, each
// folder before its content, links not followed. Files whose identity is in `skip` (the
// archive being written) are left out with a warning. Returns 0, or the errno of the
// first failure with `failedPath` naming what could not be read.
int ListSourceTree(int rootFd, const CPatternSet& patterns, const std::vector<CFileId>& skip,
                   std::vector<CSourceEntry>& entries, CReport& report, std::string& failedPath);

} // namespace tsarc
