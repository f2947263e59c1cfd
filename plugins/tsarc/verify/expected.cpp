/*
 * Turns a stream of calls into a list: a header opens an entry, data goes into one shared hash,
 * and the next header or Finish closes the entry with its size and digest.
 */
#include "plugins/tsarc/verify/expected.h"

#include <archive_entry.h>

namespace tsarc {

void CExpectedEntries::Header(struct archive_entry* entry)
{
    // The hash still holds the previous entry's data, so it is stored before Reset clears it.
    EndEntry();
    CExpectedEntry expected;
    if (const char* name = archive_entry_pathname(entry))
        expected.m_strName = name;
    expected.m_nType = archive_entry_filetype(entry);
    expected.m_nPermissions = archive_entry_perm(entry);
    if (const char* target = archive_entry_symlink(entry))
        expected.m_strSymlink = target;
    if (const char* target = archive_entry_hardlink(entry))
        expected.m_strHardlink = target;
    expected.m_bHasTime = archive_entry_mtime_is_set(entry);
    expected.m_nMtime = archive_entry_mtime(entry);
    expected.m_nMtimeNsec = archive_entry_mtime_nsec(entry);
    m_arrEntries.push_back(std::move(expected));
    m_hash.Reset();
    m_bOpen = true;
}

void CExpectedEntries::EndEntry()
{
    // Nothing is open before the first header or after Finish, so back() never meets an empty list
    // and no bytes count twice.
    if (!m_bOpen)
        return;
    m_arrEntries.back().m_nSize = m_hash.Size();
    m_arrEntries.back().m_digest = m_hash.Digest();
    m_nDataBytes += m_hash.Size();
    m_bOpen = false;
}

const std::vector<CExpectedEntry>& CExpectedEntries::Finish()
{
    EndEntry();
    return m_arrEntries;
}

} // namespace tsarc
