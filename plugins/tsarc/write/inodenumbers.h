#pragma once

#include <cstdint>
#include <map>
#include <utility>

struct archive_entry;

namespace tsarc {

// cpio tells hard links by their inode numbers, in 32 bits: libarchive cuts a larger one
// (as 64-bit file systems give) with no more than a warning, and two different files whose
// numbers then match would come out of the archive as links to one file. Each file gets a
// small number of its own instead: the first file written 1, the next 2, and every other
// name of a file the number of its first.
class CInodeNumbers
{
public:
    // Renumbers the entry's inode, where it has one.
    void Renumber(struct archive_entry* entry);

private:
    std::map<std::pair<uint64_t, uint64_t>, uint64_t> m_mapNumbers;  // (device, inode) -> number
};

} // namespace tsarc
