#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace tsarc {

// Which entry of which source ends up in the new archive under each name, worked out from
// the headers before anything is written, as extracting every source into one folder in
// turn would leave it: the later entry of a name wins, folders are made for entries whose
// folders no source states, and a path through a symbolic link is refused. What only a
// real folder would settle (a file where a folder must be) declines the plan.
class CStreamPlan
{
public:
    enum class EPlaced { Placed, Unsafe, Declined };

    // Entry `ordinal` of source `source` at the normalized `path`, of type `fileType`
    // (AE_IF*), with `size` bytes of data. Sources come in order, each source's entries
    // in order. Unsafe and Declined leave `reason` saying why.
    EPlaced Place(const std::string& path, uint32_t source, uint64_t ordinal, mode_t fileType, uint64_t size,
                  std::string& reason);

    // True when entry `ordinal` of `source` at `path` is what the archive holds there.
    bool Wins(const std::string& path, uint32_t source, uint64_t ordinal) const;
    // True when a source put something straight into the folder at `path` after an
    // earlier source had made it, and did not state it again after that: a real folder
    // then has the time of the job.
    bool Touched(const std::string& path) const;
    // The data of the entry at `path`, as placed.
    uint64_t SizeOf(const std::string& path) const;

    // The folders made for entries inside them, in the order they were made: each before
    // the entry (source, ordinal) that needed it.
    struct CMadeFolder
    {
        uint32_t m_nSource;
        uint64_t m_nOrdinal;
        std::string m_strPath;
    };
    const std::vector<CMadeFolder>& MadeFolders() const { return m_arrMade; }
    // True when the made folder at `path` is still what the archive holds there.
    bool MadeFolderStays(const std::string& path) const;

    // The data of the files the archive will hold.
    uint64_t DataBytes() const;
    // The one entry when there is exactly one and it is a regular file.
    bool SingleFile() const;

private:
    struct CPlanned
    {
        uint32_t m_nSource;
        uint64_t m_nOrdinal;
        mode_t m_nType;
        uint64_t m_nSize;
        bool m_bMade;        // a folder made for an entry inside it
        bool m_bTouched;     // see Touched
        uint32_t m_nMadeBy;  // the source that made the folder first, which sets its
                             // time when it ends; a later one finds it made
    };

    std::unordered_map<std::string, CPlanned> m_mapEntries;
    std::vector<CMadeFolder> m_arrMade;
};

} // namespace tsarc
