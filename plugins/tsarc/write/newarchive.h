#pragma once

#include "plugins/tsarc/verify/expected.h"
#include "plugins/tsarc/write/destfile.h"
#include "plugins/tsarc/write/formats.h"
#include "plugins/tsarc/write/sourcetree.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tsarc {

class CArchiveWriter;
class CEntryWriter;
class CProgress;
class CReport;
struct CCommand;

// A new archive from its format to its place under the destination's name: the unnamed
// file, the writer entries are fed to, the check of what was written and the commit. a, u
// and the streamed repack each fill one. Every failure is reported and returned as a
// TSARC_E code; one that leaves nothing written also gets the summary saying so.
class CNewArchive
{
public:
    CNewArchive(const CCommand& command, CReport& report, CProgress& progress);
    ~CNewArchive();
    CNewArchive(const CNewArchive&) = delete;
    CNewArchive& operator=(const CNewArchive&) = delete;

    // Picks the format (-f, or the destination's name) and makes the new file.
    int Begin();
    const CWriteFormat& Format() const { return *m_pFormat; }
    // The destination exists as a regular file.
    bool Exists() const { return m_bExists; }
    // The files a source tree must leave out: the destination and the new file.
    const std::vector<CFileId>& Skip() const { return m_arrSkip; }

    // Opens the writer for `total` bytes of data to come; `single`: one regular file,
    // written as a bare compressed file where the format may be one. `done`: the progress
    // reached before (sources read ahead of the writing), from which it goes on.
    int OpenWriter(bool single, uint64_t total, uint64_t done = 0);
    bool Single() const { return m_bSingle; }
    CArchiveWriter& Writer() { return *m_pWriter; }

    // After the last entry, `code` being the result so far: closes the writer, checks the
    // archive and gives it the destination's name; on any failure drops it.
    int Finish(int code);
    // Reports that nothing was written; returns `code`.
    int Fail(int code);
    // What the report calls the archive's kind: "zip", "gzip, a single compressed file".
    std::string Kind() const;

private:
    const CCommand& m_command;
    CReport& m_report;
    CProgress& m_progress;
    const CWriteFormat* m_pFormat = nullptr;
    CDestinationFile m_destination;
    bool m_bExists = false;
    std::vector<CFileId> m_arrSkip;
    bool m_bSingle = false;
    uint64_t m_nTotal = 0;
    uint64_t m_nCheckPer = 1;  // bytes read back by the check that count as one written
    uint64_t m_nBase = 0;
    int m_nThreads = 0;
    std::unique_ptr<CEntryWriter> m_pOutput;
    std::unique_ptr<CArchiveWriter> m_pWriter;
    CExpectedEntries m_expected;
};

} // namespace tsarc
