#pragma once

#include "plugins/tsarc/verify/datahash.h"

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct archive_entry;

namespace tsarc {

// One entry as it was handed to the writer.
struct CExpectedEntry
{
    std::string m_strName;      // as given to the writer, byte for byte
    mode_t m_nType = 0;         // AE_IFREG, AE_IFDIR, AE_IFLNK, ...
    mode_t m_nPermissions = 0;  // the permission bits, 07777
    std::string m_strSymlink;
    std::string m_strHardlink;  // tar: a second name of a file, written without data
    bool m_bHasTime = false;
    int64_t m_nMtime = 0;
    long m_nMtimeNsec = 0;
    uint64_t m_nSize = 0;       // the bytes of data the writer took
    CDigest m_digest;
};

// What a and u handed the writer, recorded on the way in: every header, and a hash of the
// data each entry got, so that each source file is read once, for writer and check alike.
class CExpectedEntries
{
public:
    // A header the writer took; ends the entry before it.
    void Header(struct archive_entry* entry);
    // Bytes of the current entry's data the writer took.
    void Data(const void* data, size_t size) { m_hash.Add(data, size); }

    // Ends the last entry; then the list is complete.
    const std::vector<CExpectedEntry>& Finish();
    // The data of all entries, for the progress of the check.
    uint64_t DataBytes() const { return m_nDataBytes + (m_bOpen ? m_hash.Size() : 0); }

private:
    void EndEntry();

    std::vector<CExpectedEntry> m_arrEntries;
    CDataHash m_hash;
    bool m_bOpen = false;
    uint64_t m_nDataBytes = 0;
};

} // namespace tsarc
