#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tsarc {

// Reads `size` bytes at `offset` of what the container reader reads: the archive file,
// or the stream a compressed file holds. False when they are not to be had.
using CContentRead = std::function<bool(int64_t offset, void* data, size_t size)>;

// Names as the archive's own headers hold them, read again from its bytes where libarchive
// 3.6 changes them: it turns every UTF-8 or UTF-16 name into Unicode NFC, and drops a zip
// name flagged UTF-8 that is not.

// The "path" and "linkpath" records of the pax extended header of the tar entry whose data
// starts at `dataStart` (each left alone when the header has none). False when the entry
// has no pax header right before its own.
bool ReadPaxNames(const CContentRead& read, int64_t dataStart, std::string& path, std::string& linkPath);

// What the nearest zip local header with a UTF-8 name before `position` holds, when it
// ends there, or when `afterData` and the data it stores ends there (libarchive reads a
// link's target with its header). A name is UTF-8 when the header is flagged so, or comes
// from an Info-ZIP Unicode Path field (0x7075) whose CRC matches the header's own name.
struct CZipLocalHeader
{
    std::string m_strName;  // the UTF-8 name
    int64_t m_nDataStart = 0;
    int64_t m_nStoredSize = -1;  // of data kept as it is, when the header gives it; else -1
};
bool ReadZipLocalHeader(const CContentRead& read, int64_t position, bool afterData, CZipLocalHeader& header);

// The names of an LZH archive's entries, in the order of its headers: an entry whose
// code-page extension says UTF-8 (65001) has its folder and file name as stored, joined
// by "/"; any other has an empty one. False when the archive does not start with a header
// (a self-extracting one) or a header is damaged; the names read so far are kept.
bool ReadLzhUtf8Names(const CContentRead& read, std::vector<std::string>& names);

// The names of a CAB archive's files, in the order of its file records: a name with the
// UTF-8 attribute as stored, with "/" between folders; any other empty. False when the
// file does not start with a cabinet header or a record is cut short.
bool ReadCabUtf8Names(const CContentRead& read, std::vector<std::string>& names);

} // namespace tsarc
