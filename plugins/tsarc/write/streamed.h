#pragma once

#include "archivers/archiverapi.h"

#include <cstdint>

namespace tsarc {

class CProgress;
class CReport;

// The streamed repack (TsArcRepack): the archive `commandLine` (an a command, its folder
// "") would make of a folder into which every source had been extracted or copied in turn,
// written straight from the sources. Returns TSARC_OK, a failure code with `failed` set
// to the source that could not be read or to `count` for the new archive, or
// ARCHIVER_REPACK_DECLINED, having written nothing, when only a real folder would give
// that archive.
int RunRepack(const char* commandLine, const ArchiverRepackSource* sources, uint32_t count, CReport& report,
              CProgress& progress, uint32_t& failed);

} // namespace tsarc
