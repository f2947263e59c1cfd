#pragma once

#include "tests/plugins/tsarc/tsarctest.h"

#include <cstdint>
#include <map>
#include <string>

// Other programs' readers of what the library writes (7-Zip, bsdtar, python's zipfile and
// tarfile), for the tests that check the edges of each format.
namespace tsarctest {

// Debian's own interpreter, which has python3-py7zr, whatever else is on the PATH.
extern const std::string kPython;

struct CTime
{
    int64_t m_nSeconds = 0;
    long m_nNanoseconds = 0;
    bool operator==(const CTime&) const = default;
};

// Modification times by entry name, as `7z l -slt` shows them (to 100 ns);
// `listing` gets the tool's output, for a failure message.
std::map<std::string, CTime> SevenZipTimes(const std::string& archive, std::string& listing);
// As python's tarfile reads them, the pax header's fraction included.
std::map<std::string, CTime> TarfileTimes(const std::string& archive, std::string& listing);
// The times of the files bsdtar extracts into `folder`, which it makes.
std::map<std::string, CTime> BsdtarExtractedTimes(const std::string& archive, const std::string& folder,
                                                  std::string& listing);

} // namespace tsarctest
