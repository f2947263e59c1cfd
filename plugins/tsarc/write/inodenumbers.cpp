/*
 * Replaces an entry's inode with a running number looked up by device and inode together, since
 * inodes repeat across devices.
 */
#include "plugins/tsarc/write/inodenumbers.h"

#include <archive_entry.h>

namespace tsarc {

void CInodeNumbers::Renumber(struct archive_entry* entry)
{
    if (!archive_entry_ino_is_set(entry))
        return;
    const std::pair<uint64_t, uint64_t> key{static_cast<uint64_t>(archive_entry_dev(entry)),
                                            static_cast<uint64_t>(archive_entry_ino64(entry))};
    const uint64_t next = m_mapNumbers.size() + 1;
    // A key already present keeps its number, and next goes unused.
    archive_entry_set_ino64(entry, static_cast<int64_t>(m_mapNumbers.try_emplace(key, next).first->second));
}

} // namespace tsarc
