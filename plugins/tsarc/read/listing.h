#pragma once

#include "archivers/archiverapi.h"

namespace tsarc {

struct CCommand;
class CProgress;
class CReport;

// The listing of an x command: every entry its extraction would make, handed to `entry`
// with the name it would get, from the headers alone. Fails as the extraction would on an
// archive it cannot read or a name that leaves the folder. Returns TSARC_OK or a code.
int RunList(const CCommand& command, ArchiverListEntryFn entry, void* context, CReport& report, CProgress& progress);

} // namespace tsarc
