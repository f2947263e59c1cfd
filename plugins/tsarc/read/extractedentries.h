#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct archive_entry;

namespace tsarc {

class CReport;

// What x reported as extracted, checked against the folder at the end: each entry must be
// there as what it was (its type, a file's size, a link's target) and still be the very
// file extraction made. So nothing is lost unseen: a later entry that a file system takes
// for the same name (one that folds case or Unicode normalization) replaces the earlier
// entry's file, which the check then finds changed or gone.
class CExtractedEntries
{
public:
    // After the entry was written under `name`, relative to the working directory.
    // `dataEnd`: where its data ended. An earlier entry of the same name that this one
    // replaces is named in a warning line (a folder that is listed again replaces nothing).
    void Add(struct archive_entry* entry, const std::string& name, int64_t dataEnd, CReport& report);
    // Reports the first entry that is not as it was extracted; false then.
    bool Check(CReport& report) const;

private:
    struct CRecord
    {
        std::string m_strName;
        std::string m_strPath;  // the name as a path: no empty or "." components
        mode_t m_nType = 0;     // S_IFREG, S_IFDIR, S_IFLNK
        bool m_bHardlink = false;
        int64_t m_nSize = -1;   // of a file that is not a hard link
        std::string m_strTarget;
        bool m_bFound = false;  // it was there right after it was written
        dev_t m_nDevice = 0;
        ino_t m_nInode = 0;
    };

    std::vector<CRecord> m_arrRecords;
    std::unordered_map<std::string, size_t> m_mapByPath;  // path -> its latest record
};

} // namespace tsarc
