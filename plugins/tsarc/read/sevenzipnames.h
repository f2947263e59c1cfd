#pragma once

#include "plugins/tsarc/read/storednames.h"

#include <string>
#include <vector>

namespace tsarc {

// The names of a 7z archive's files, in the order of its header, as UTF-8 made from the
// header's UTF-16 without any other change. libarchive 3.6 hands 7z names over in Unicode
// NFC, which makes two names that differ only in their normalization one. Reads a header
// that is kept plain or compressed with LZMA or LZMA2 (what 7z writers use for it); false
// for any other header, a damaged one, or a name that is not valid UTF-16.
bool ReadSevenZipNames(const CContentRead& read, std::vector<std::string>& names);

} // namespace tsarc
