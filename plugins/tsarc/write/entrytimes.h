#pragma once

#include <string>
#include <vector>

struct archive_entry;

namespace tsarc {

// Fits an entry's times to what the archive format (ARCHIVE_FORMAT_*) can hold, before
// its header is written: a time outside the format's range is set to the nearest time it
// holds rather than left to the format, which would wrap it (ISO stores 2200 as 1944).
// Returns one warning text per time changed. Tar gets no access and status change times:
// they cannot be restored, and would give every entry a pax header of its own.
std::vector<std::string> FitEntryTimes(struct archive_entry* entry, int format);

} // namespace tsarc
