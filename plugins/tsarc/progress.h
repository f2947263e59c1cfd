#pragma once

#include "archivers/archiverapi.h"

#include <cstdint>
#include <string>

namespace tsarc {

class CReport;

// Registers the host's progress callback for the calling thread (TsArcSetProgress).
void SetThreadProgress(ArchiverProgressFn callback, void* context);

// The progress of one command call, reported to the callback the calling thread
// registered. Without one, reports cost a test and never stop the call.
class CProgress
{
public:
    CProgress();

    void SetTotal(uint64_t total) { m_nTotal = total; }
    // From `from` on, every `per` bytes reported count as one: the check reads back far
    // faster than some writers compress, and the share of the figure each part gets is
    // what the host's time left follows.
    void CountFrom(uint64_t from, uint64_t per)
    {
        m_nScaleFrom = from;
        m_nScalePer = per > 0 ? per : 1;
    }
    // Hands the host `entry` and `done` (never less than before); false once the host has
    // asked to stop, after which the host is not called again.
    bool Report(const std::string& entry, uint64_t done);
    // Of what was reported done, `backlog` bytes still wait in a compressor: the host is
    // told the rest, again, with the last entry. False once the host has asked to stop.
    bool Hold(uint64_t backlog);
    bool Stopped() const { return m_bStopped; }

private:
    bool Send();

    ArchiverProgressFn m_pfnCallback;
    void* m_pContext;
    std::string m_strEntry;
    uint64_t m_nFed = 0;
    uint64_t m_nBacklog = 0;
    uint64_t m_nDone = 0;
    uint64_t m_nTotal = 0;
    uint64_t m_nScaleFrom = UINT64_MAX;
    uint64_t m_nScalePer = 1;
    bool m_bStopped = false;
};

// Reports that the call stopped at the host's request, at `name`; returns TSARC_E_CANCELLED.
int Cancelled(CReport& report, const std::string& name);

} // namespace tsarc
