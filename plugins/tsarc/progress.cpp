/*
 * Turns the byte counts a command reports into a figure for the host's callback, which a CProgress
 * takes from its thread when it is constructed, so a later registration does not reach it. Report
 * and Hold both end in Send, where a nonzero answer stops the call for good.
 */
#include "plugins/tsarc/progress.h"

#include "plugins/tsarc/report.h"
#include "plugins/tsarc/tsarc.h"

#include <algorithm>

namespace tsarc {

namespace {

// Per thread, as the interface wants: calls on other threads never see a registration.
thread_local ArchiverProgressFn t_pfnCallback = nullptr;
thread_local void* t_pContext = nullptr;

} // namespace

void SetThreadProgress(ArchiverProgressFn callback, void* context)
{
    t_pfnCallback = callback;
    t_pContext = callback ? context : nullptr;
}

CProgress::CProgress() : m_pfnCallback(t_pfnCallback), m_pContext(t_pContext)
{
}

bool CProgress::Report(const std::string& entry, uint64_t done)
{
    if (m_bStopped)
        return false;
    if (!m_pfnCallback)
        return true;
    m_strEntry = entry;
    // With m_nScaleFrom 1000 and m_nScalePer 10, a done of 1500 counts as 1000 + 500 / 10 = 1050.
    m_nFed = done > m_nScaleFrom ? m_nScaleFrom + (done - m_nScaleFrom) / m_nScalePer : done;
    return Send();
}

bool CProgress::Hold(uint64_t backlog)
{
    if (m_bStopped)
        return false;
    if (!m_pfnCallback)
        return true;
    m_nBacklog = backlog;
    return Send();
}

bool CProgress::Send()
{
    // A backlog above m_nFed gives 0 instead of wrapping the unsigned difference, and the maximum
    // keeps the figure from falling when the backlog grows.
    m_nDone = std::max(m_nDone, m_nFed > m_nBacklog ? m_nFed - m_nBacklog : 0);
    if (m_pfnCallback(m_pContext, m_strEntry.c_str(), m_nDone, m_nTotal) != 0)
        m_bStopped = true;
    return !m_bStopped;
}

int Cancelled(CReport& report, const std::string& name)
{
    report.Error(name, "stopped at the host's request");
    return TSARC_E_CANCELLED;
}

} // namespace tsarc
