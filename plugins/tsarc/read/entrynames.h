#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct archive;
struct archive_entry;

namespace tsarc {

class CNameDecoder;
class CReport;

// The names of the entries being read, in UTF-8, with what libarchive 3.6 does to legacy
// names undone:
// - LZH without a code-page extension: a name that is not UTF-8 fails the whole archive.
//   Told that LZH names are ISO-8859-1, libarchive keeps each byte as the character of the
//   same value, and the bytes come back from there.
// - zip entries flagged UTF-8 over CP932 bytes (old Japanese tools set the flag): the name
//   is dropped. It is read again from the entry's local header.
// - RAR 4 names without the Unicode flag and LZH level 0 names: every byte 0x5C becomes
//   "/", also inside a character (CNameDecoder mends that).
// - CAB names without the UTF-8 attribute: "\\" between folders is left as it is.
class CEntryNames
{
public:
    explicit CEntryNames(CNameDecoder& decoder) : m_decoder(decoder) {}

    // Sets up a new reader before it is opened.
    static void Prepare(struct archive* a);
    // The archive about to be read: its path, and a descriptor open on it that is only
    // read at given offsets, so whoever reads through it keeps its position.
    void Open(const std::string& path, int fd);

    enum class EResult {
        Read,
        Recovered,  // libarchive had given up on the name; its warning about it is answered
        Failed,     // no name could be read; the report has the error
    };
    // Reads the current entry's name and link targets, sets them on the entry in UTF-8
    // (where the legacy charset allows) and gives the name in `name`.
    EResult Decode(struct archive* a, struct archive_entry* entry, std::string& name, CReport& report);

private:
    // True when the names of LZH entry `index` are bytes kept by ISO-8859-1 rather than
    // characters from the entry's own code page.
    bool AreLzhBytes(size_t index, const std::wstring& path, const std::wstring& link);
    // The zip entry's name as its local header holds it, before the data at `dataStart`.
    bool ReadZipLocalName(int64_t dataStart, std::string& name) const;

    CNameDecoder& m_decoder;
    std::string m_strPath;
    int m_fd = -1;
    size_t m_nIndex = 0;  // of the next entry, from 0
    bool m_bOtherReadingDone = false;
    // Every LZH entry's name and link target as read with a second byte-keeping charset:
    // names alike in both readings came through a code page of their own.
    std::vector<std::pair<std::wstring, std::wstring>> m_arrOtherReading;
};

} // namespace tsarc
