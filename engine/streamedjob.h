#pragma once

#include "engine/sourceplan.h"

// The job without a work folder: when the destination's library can write straight from
// the sources and is the very library that extracts every source archive, it gets them
// all in one call. Returns Declined when the job is to go through the work folder (the
// log then says why); otherwise whether the archive was written (failures shown).
enum class StreamedResult { Declined, Written, Failed };
StreamedResult RunStreamedJob(IRepackHost& host, const CLibInfo& archiver, const QString& destination,
                              const std::vector<CJobSource>& sources, const std::vector<CConflictAnswer>& answers);

// True when the job can be offered to the destination's library in one call.
bool CanStream(const CLibInfo& archiver, const std::vector<CJobSource>& sources);
