#pragma once

#include "plugins/tsarc/read/storednames.h"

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
// - pax tar, zip flagged UTF-8 or with Unicode Path fields, 7z, RAR, CAB with the UTF-8
//   attribute and LZH in the UTF-8 code page: names are turned into Unicode NFC, so that
//   two names that differ only in their normalization become one. They are read again as
//   stored.
class CEntryNames
{
public:
    explicit CEntryNames(CNameDecoder& decoder) : m_decoder(decoder) {}

    // Sets up a new reader before it is opened.
    static void Prepare(struct archive* a);
    // The archive about to be read: its path, and how to read what the container reader
    // reads at given offsets, so that whoever reads it keeps its position.
    void Open(const std::string& path, CContentRead read);

    enum class EResult {
        Read,
        Recovered,  // libarchive had given up on the name; its warning about it is answered
        Failed,     // no name could be read; the report has the error
    };
    // Reads the current entry's name and link targets, sets them on the entry in UTF-8
    // (where the legacy charset allows) and gives the name in `name`.
    EResult Decode(struct archive* a, struct archive_entry* entry, std::string& name, CReport& report);

    // RAR: after Decode, once the entry's own header is found, puts the name it stores in
    // place of libarchive's NFC form, on the entry and in `name`.
    void UseStoredName(struct archive_entry* entry, const std::string& stored, std::string& name);

private:
    // True when the names of LZH entry `index` are bytes kept by ISO-8859-1 rather than
    // characters from the entry's own code page.
    bool AreLzhBytes(size_t index, const std::wstring& path, const std::wstring& link);
    // Puts the names the archive stores in place of those libarchive normalized; true for
    // a name libarchive had dropped.
    bool RestoreStoredNames(struct archive* a, size_t index, bool hasName, std::string& name, std::string& link,
                            std::string& hardlink, bool& nameChanged, bool& linksChanged);

    CNameDecoder& m_decoder;
    std::string m_strPath;
    CContentRead m_read;
    size_t m_nIndex = 0;  // of the next entry, from 0
    bool m_bOtherReadingDone = false;
    // Every LZH entry's name and link target as read with a second byte-keeping charset:
    // names alike in both readings came through a code page of their own.
    std::vector<std::pair<std::wstring, std::wstring>> m_arrOtherReading;
    // 7z, CAB and LZH: every entry's name as its header stores it, read once a name needs it.
    bool m_bStoredNamesRead = false;
    std::vector<std::string> m_arrStoredNames;  // empty when they could not be read
};

} // namespace tsarc
