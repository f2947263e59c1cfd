#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct archive_entry;
struct archive_entry_linkresolver;

namespace tsarc {

class CArchiveReader;
class CEntryWriter;
class CExpectedEntries;
class CInodeNumbers;
class CProgress;
class CReport;
struct CSourceEntry;

// Feeds entries into a new archive's writer: files from a folder or from where they lie,
// and entries read from other archives, each with its data. Every failure is reported and
// returned as a TSARC_E code.
class CArchiveWriter
{
public:
    CArchiveWriter(CEntryWriter& writer, CReport& report, CProgress& progress);
    ~CArchiveWriter();
    CArchiveWriter(const CArchiveWriter&) = delete;
    CArchiveWriter& operator=(const CArchiveWriter&) = delete;

    // Tar keeps hard links as links; the other formats get a full copy of each.
    void KeepHardLinks();
    // cpio: inode numbers of its own, which its 32 bits always hold.
    void RenumberInodes();
    // What the writer took, for the check; null: not recorded.
    void RecordInto(CExpectedEntries* expected) { m_pExpected = expected; }
    // Progress of the files fed counts from here (u: after the old archive's size).
    void SetFedBase(uint64_t base) { m_nFed = base; }

    // A file, folder or link under the folder `rootFd`; `single`: the archive is that one
    // file compressed, stored under its base name.
    int WriteSourceEntry(int rootFd, const CSourceEntry& source, bool single);
    // The regular file at `path` (a link followed), stored as `name`, as a copy of it.
    int WritePlainFile(const std::string& path, const std::string& name);
    // An entry without data (a folder, a link), as `entry` describes it.
    int WriteEmptyEntry(struct archive_entry* entry, const std::string& shown);
    // u: the reader's current entry, kept as it is; progress follows the old archive read.
    int CopyKeptEntry(CArchiveReader& reader);
    // The reader's current entry as `entry` now describes it (its name, owner, times made
    // what the new archive is to hold), its data fed as a file's would be.
    int CopyReadEntry(CArchiveReader& reader, struct archive_entry* entry, const std::string& shown);

    uint64_t Added() const { return m_nAdded; }
    uint64_t Fed() const { return m_nFed; }
    uint64_t Kept() const { return m_nKept; }
    // True when the last failure came from the writing side rather than a source.
    bool WritingFailed() const { return m_bWritingFailed; }

private:
    int WriteOpenedFile(int fd, struct archive_entry* entry, const std::string& name, const std::string& shown,
                        bool sparse);
    int WriteHeader(struct archive_entry* entry, const std::string& name);
    int WriteFileData(int fd, const std::string& name, int64_t declared, bool sparse);
    // Copies the reader's data for `name`; `fed`: it counts as fed data, else progress
    // follows the reader.
    int CopyData(CArchiveReader& reader, const std::string& name, bool fed);
    // `fed`: the zeros stand for a source file's hole, which counts as fed data. Either
    // way progress is reported, and a stop seen, after each block.
    int WriteZeros(int64_t count, const std::string& name, bool fed);
    int WriteData(const char* data, size_t size, const std::string& name);
    int WriteFailure(const std::string& name, int callErrno);

    struct CLinkResolverFree
    {
        void operator()(struct archive_entry_linkresolver* r) const;
    };

    CEntryWriter& m_writer;
    CReport& m_report;
    CProgress& m_progress;
    std::unique_ptr<char[]> m_buffer;
    std::unique_ptr<struct archive_entry_linkresolver, CLinkResolverFree> m_resolver;
    std::unique_ptr<CInodeNumbers> m_pInodes;
    uint64_t m_nAdded = 0;
    uint64_t m_nKept = 0;
    uint64_t m_nFed = 0;
    int64_t m_nEntryLeft = 0;          // data the header being written declared, still to come
    std::string m_strHeaderWarning;    // what the writer warned of with that header
    CExpectedEntries* m_pExpected = nullptr;
    bool m_bWritingFailed = false;
};

} // namespace tsarc
