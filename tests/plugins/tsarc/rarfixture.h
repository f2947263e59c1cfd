#pragma once

#include <string>
#include <utility>
#include <vector>

// RAR archives written byte by byte from the published layouts of RAR 4 and RAR 5, since
// no RAR writer is at hand: every file stored (no compression), every header and file CRC
// right, so that a test can damage exactly the part it means to.
namespace tsarctest {

// Names and contents of the files, in order.
using CRarFiles = std::vector<std::pair<std::string, std::string>>;

// `overstated`: bytes that each file header claims beyond the data it stores, every CRC
// still right, as a crafted archive may.
std::string MakeStoredRar4(const CRarFiles& files, size_t overstated = 0);
std::string MakeStoredRar5(const CRarFiles& files, size_t overstated = 0);

} // namespace tsarctest
