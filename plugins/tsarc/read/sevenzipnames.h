#pragma once

#include "plugins/tsarc/read/storednames.h"

#include <lzma.h>

#include <string>
#include <vector>

namespace tsarc {

// The names of a 7z archive's files, in the order of its header, as UTF-8 made from the
// header's UTF-16 without any other change. libarchive 3.6 hands 7z names over in Unicode
// NFC, which makes two names that differ only in their normalization one. Reads a header
// that is kept plain or compressed with LZMA or LZMA2 (what 7z writers use for it); false
// for any other header, a damaged one, or a name that is not valid UTF-16.
bool ReadSevenZipNames(const CContentRead& read, std::vector<std::string>& names);

// Where a 7z archive keeps its files' data, read from its own header as above, for the
// check of a new archive, which decodes each folder on a core of its own.
struct CSevenZipFolder
{
    int64_t m_nPackOffset = 0;  // of its (first) packed stream in the archive file
    uint64_t m_nPackSize = 0;
    // Its method id and properties when it has one coder on one packed stream; else "".
    std::string m_strCoder;
    std::string m_strProperties;
    uint64_t m_nUnpackSize = 0;
    std::vector<uint64_t> m_arrStreamSizes;  // its files' data, one after another
};
struct CSevenZipLayout
{
    std::vector<std::string> m_arrNames;
    std::vector<bool> m_arrHasData;  // per file, in the header's order: not an empty stream
    std::vector<CSevenZipFolder> m_arrFolders;
};
bool ReadSevenZipLayout(const CContentRead& read, CSevenZipLayout& layout);

// The method id of data kept as it is.
inline const std::string kSevenZipCopy(1, '\0');
// Sets `stream` (LZMA_STREAM_INIT) to decode what the coder `coder` (LZMA or LZMA2, with
// its `properties`) packed; false for any other coder or properties it refuses.
bool StartSevenZipDecoder(const std::string& coder, const std::string& properties, lzma_stream& stream);

} // namespace tsarc
