#pragma once

namespace tsarc {

struct CCommand;
class CProgress;
class CReport;

// The x command. Returns TSARC_OK or a failure code.
int RunExtract(const CCommand& command, CReport& report, CProgress& progress);

} // namespace tsarc
