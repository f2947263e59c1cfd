#pragma once

namespace tsarc {

struct CCommand;
class CProgress;
class CReport;

// The a and u commands. Returns TSARC_OK or a failure code.
int RunCreate(const CCommand& command, CReport& report, CProgress& progress);

} // namespace tsarc
