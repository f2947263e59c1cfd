/*
 * Keeps one record per name in a map and answers from it what the new archive holds there. Place
 * fills the map in source order, first making the folders on the way and then letting the entry
 * replace whatever had its name. The queries only look names up, and one not found gives false or
 * a size of 0.
 */
#include "plugins/tsarc/write/streamplan.h"

#include <archive_entry.h>

namespace tsarc {

CStreamPlan::EPlaced CStreamPlan::Place(const std::string& path, uint32_t source, uint64_t ordinal, mode_t fileType,
                                        uint64_t size, std::string& reason)
{
    // The folders on the way, from the top.
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        // For "a/b/c" this yields "a" and then "a/b"; the last component is left for after the
        // loop.
        const std::string folder = path.substr(0, slash);
        const auto found = m_mapEntries.find(folder);
        if (found == m_mapEntries.end()) {
            // Carries the source and ordinal of the entry that needed it, so the feeder can write
            // it just before that entry.
            m_mapEntries.emplace(folder, CPlanned{source, ordinal, AE_IFDIR, 0, true, false, source});
            m_arrMade.push_back({source, ordinal, folder});
            continue;
        }
        CPlanned& on = found->second;
        // Must come before the test for other types: a link is no folder either, and would
        // otherwise only decline the plan instead of refusing the path.
        if (on.m_nType == AE_IFLNK) {
            reason = "refused: the path passes through the symbolic link \"" + folder + "\"";
            return EPlaced::Unsafe;
        }
        if (on.m_nType != AE_IFDIR) {
            reason = "\"" + folder + "\" is a file where a folder is needed";
            return EPlaced::Declined;
        }
        // Only the direct parent changes its time: "a/b/c" touches "a/b" but not "a".
        if (path.find('/', slash + 1) == std::string::npos && on.m_nMadeBy != source)
            on.m_bTouched = true;
    }
    const auto found = m_mapEntries.find(path);
    if (found != m_mapEntries.end() && (found->second.m_nType == AE_IFDIR) != (fileType == AE_IFDIR)) {
        reason = "a folder and a file have the same name";
        return EPlaced::Declined;
    }
    // A later entry of a name replaces the earlier one; a folder stated again takes the
    // later statement's mode and time, and stays made by the source that made it.
    const uint32_t madeBy = found != m_mapEntries.end() && fileType == AE_IFDIR ? found->second.m_nMadeBy : source;
    // The fresh record clears the made and touched marks. Anything but a regular file counts 0
    // bytes, which keeps DataBytes a plain sum.
    m_mapEntries[path] = CPlanned{source, ordinal, fileType, fileType == AE_IFREG ? size : 0, false, false, madeBy};
    return EPlaced::Placed;
}

bool CStreamPlan::Wins(const std::string& path, uint32_t source, uint64_t ordinal) const
{
    const auto found = m_mapEntries.find(path);
    return found != m_mapEntries.end() && !found->second.m_bMade && found->second.m_nSource == source
        && found->second.m_nOrdinal == ordinal;
}

bool CStreamPlan::Touched(const std::string& path) const
{
    const auto found = m_mapEntries.find(path);
    return found != m_mapEntries.end() && found->second.m_bTouched;
}

uint64_t CStreamPlan::SizeOf(const std::string& path) const
{
    const auto found = m_mapEntries.find(path);
    return found != m_mapEntries.end() ? found->second.m_nSize : 0;
}

bool CStreamPlan::MadeFolderStays(const std::string& path) const
{
    const auto found = m_mapEntries.find(path);
    return found != m_mapEntries.end() && found->second.m_bMade;
}

uint64_t CStreamPlan::DataBytes() const
{
    uint64_t total = 0;
    // Replaced entries are gone from the map: a file of 100 bytes replaced by one of 40 adds 40.
    for (const auto& entry : m_mapEntries)
        total += entry.second.m_nSize;
    return total;
}

bool CStreamPlan::SingleFile() const
{
    // Made folders count as well, so a lone "a/b" gives two records and false.
    return m_mapEntries.size() == 1 && m_mapEntries.begin()->second.m_nType == AE_IFREG;
}

} // namespace tsarc
