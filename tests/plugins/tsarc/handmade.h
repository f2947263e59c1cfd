#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Archives written byte by byte from the formats' published layouts, for the cases no
// writer in libarchive makes: names in a legacy code page, flags as old tools set them,
// and fields a test means to damage afterwards. Every entry is stored (no compression),
// so its content lies in the archive as it is given.
namespace tsarctest {

void PutLe(std::string& out, uint32_t value, int bytes);
uint32_t Crc32(const std::string& data);
// CRC-16 as LZH uses it (polynomial 0xA001, reflected, starting at 0).
uint16_t Crc16(const std::string& data);

// One entry of a hand-made archive. The name is the raw bytes the archive holds, with "/"
// between folders: each writer puts its format's own separator there (no legacy code page
// has "/" inside a character, while CP932 has "\\" there).
struct CHandEntry
{
    std::string m_strName;
    std::string m_strContent;  // a link's target, for a link
    bool m_bFolder = false;
    bool m_bLink = false;      // a symbolic link (RAR 4 only), as made on Unix
};

// A zip as made on Japanese Windows: names as the raw bytes given, the general purpose
// flags as given (kZipUtf8Flag claims UTF-8 names).
constexpr uint16_t kZipUtf8Flag = 0x0800;
std::string MakeLegacyZip(const std::vector<std::pair<std::string, std::string>>& namesAndContents,
                          uint16_t flags = 0);
// A zip as WinRAR and Info-ZIP on Windows write names outside the OEM code page: no UTF-8
// flag, an ASCII stand-in as the name, and the UTF-8 name in an Info-ZIP Unicode Path
// field (0x7075) that carries the stand-in's CRC.
std::string MakeUnicodePathZip(const std::vector<std::pair<std::string, std::string>>& namesAndContents);

// LZH with -lh0- files and -lhd- folders. Level 0: the path in the
// name field, "\\" between folders. Level 2: folder and file name in their own extended
// headers, 0xFF between folders, with the header CRC; a `codePage` other than 0 adds the
// code-page extension (level 2 only).
std::string MakeLzh(int level, const std::vector<CHandEntry>& entries, uint32_t codePage = 0);

// RAR 4 (the 2.9 format) as made on Windows: stored files, folders flagged as such, names
// without the Unicode flag, "\\" between folders, every header and file CRC right.
// `overstated`: bytes each file header claims beyond the data it stores, as a crafted
// archive may (every CRC still right).
std::string MakeRar4(const std::vector<CHandEntry>& entries, uint32_t overstated = 0);
// The same with the Unicode flag on every name, as WinRAR writes names outside the OEM
// code page: an ASCII stand-in, then the UTF-16 name in RAR's own encoding.
std::string MakeRar4Unicode(const std::vector<CHandEntry>& entries);
// RAR 5 as made on Windows: stored files with their CRC32, folders flagged as such, names
// in UTF-8 as given, an end-of-archive header; `overstated` as for RAR 4.
std::string MakeRar5(const std::vector<CHandEntry>& entries, uint32_t overstated = 0);

// A single-cabinet CAB with one folder of stored data (no compression) holding every file;
// names without the UTF-8 attribute unless `utf8Names`, "\\" between folders. Folder
// entries are left out: CAB holds files only.
std::string MakeCab(const std::vector<CHandEntry>& entries, bool utf8Names = false);

} // namespace tsarctest
