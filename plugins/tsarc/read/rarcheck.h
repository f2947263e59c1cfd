#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct archive;
struct archive_entry;

namespace tsarc {

// One file header of a RAR archive, as the archive file itself holds it.
struct CRarFile
{
    int64_t m_nHeader = 0;     // offset of the header in the archive file
    int64_t m_nData = 0;       // offset of the file's data, as stored
    uint64_t m_nPacked = 0;    // size of the data as stored
    uint64_t m_nUnpacked = 0;  // size of the file's data
    bool m_bStored = false;    // the data is kept as it is, without compression
    bool m_bHasCrc = false;    // the header holds the CRC32 of the whole data
    uint32_t m_nCrc = 0;
    std::string m_strName;     // the name as stored, in UTF-8 with "/" between folders:
                               // RAR 5's, and RAR 4's with the Unicode flag; else empty
};

// The headers of a RAR archive (version 4 or 5) from its signature on, as far as they
// run unbroken.
struct CRarLayout
{
    std::vector<CRarFile> m_arrFiles;
    bool m_bEnded = false;  // the run ended at the end-of-archive header
    bool m_bWhole = false;  // ... or exactly at the end of the file, no block cut short
};

// False when no RAR signature of that version lies near the start of the file.
bool ReadRarLayout(int fd, bool rar5, CRarLayout& layout);

// What libarchive 3.6 leaves unchecked in a RAR archive, checked here: the CRC32 of stored
// files (RAR 4 and RAR 5 alike; libarchive checks compressed ones itself) and of RAR 4
// symbolic links, whose target is their data and which libarchive takes as stored, and that the
// archive is not cut short: libarchive takes a header cut off by the end of the file for
// the end of the archive. A RAR 5 archive always closes with an end-of-archive header; a
// RAR 4 archive need not, so one cut exactly between two entries cannot be told from a
// whole one. Works on archives read straight from their file; a RAR inside a compression
// filter has no file offsets to find its headers by.
class CRarCheck
{
public:
    // After the first header: reads the archive's headers when `a` reads a RAR archive
    // straight from `fd`; otherwise every other call does nothing.
    void Start(struct archive* a, int fd);
    // At each entry: finds the entry's own header and checks a link's target. False, with
    // `error` set, when the entry has no header, which only damage that libarchive passed
    // over can cause, or a link's target fails its CRC.
    bool BeginEntry(struct archive* a, struct archive_entry* entry, std::string& error);
    // The current entry's own header, once BeginEntry found it; null when none was.
    const CRarFile* Header() const { return m_pHeader; }
    // Each block of the entry's data, in order.
    void Data(const void* block, size_t size, int64_t offset);
    // After the entry's last block: false, with `error` set, when its CRC does not match.
    bool EndEntry(std::string& error);
    // After the last entry.
    bool Finish(std::string& error) const;

private:
    bool CheckLink(const CRarFile& file, std::string& error) const;

    int m_fd = -1;
    bool m_bActive = false;
    bool m_bRar5 = false;
    CRarLayout m_layout;
    size_t m_nNext = 0;                 // the first file header not yet matched to an entry
    const CRarFile* m_pHeader = nullptr;  // the current entry's header
    const CRarFile* m_pFile = nullptr;  // the current entry's header, when it has a CRC to check
    uint32_t m_nCrc = 0;
    int64_t m_nPosition = 0;            // data checked so far
};

} // namespace tsarc
