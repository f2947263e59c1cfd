#include "plugins/tsarc/verify/readback.h"

#include "plugins/tsarc/handles.h"
#include "plugins/tsarc/names.h"
#include "plugins/tsarc/progress.h"
#include "plugins/tsarc/read/entrynames.h"
#include "plugins/tsarc/report.h"
#include "plugins/tsarc/tsarc.h"
#include "plugins/tsarc/verify/expected.h"
#include "plugins/tsarc/verify/paralleldata.h"
#include "plugins/tsarc/verify/parallelinflate.h"
#include "plugins/tsarc/verify/readbacksource.h"
#include "plugins/tsarc/verify/zipdirectory.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <unordered_map>

namespace tsarc {

namespace {

constexpr uint16_t kDeflated = 8;  // the zip method
constexpr size_t kZipReadBlock = 64 << 10;

// A folder entry that names the archive's root ("." from an image read by u): ISO 9660
// holds it as the image's root directory, not as an entry of its own.
bool IsRootFolder(const CExpectedEntry& entry)
{
    return entry.m_nType == AE_IFDIR && (entry.m_strName == "." || entry.m_strName == "./");
}

// What a format holds of an entry, and so what is compared; tsarc.h lists it.
struct CFormatHolds
{
    bool m_bNames = true;        // a single compressed file holds its data only
    bool m_bPermissions = true;
    bool m_bHardLinks = true;    // cpio has no hard-link record: its reader takes files of
                                 // the same inode number for links, and each has its data
    bool m_bRootFolder = false;  // iso: its root folder comes back as an entry ".", which
                                 // the writer makes itself
    int64_t m_nTimeUnitNs = 1000000000;  // the finest time it keeps
    int64_t m_nTimeMin = std::numeric_limits<int64_t>::min();  // the times it can hold, in
    int64_t m_nTimeMax = std::numeric_limits<int64_t>::max();  // seconds, both included
};

CFormatHolds HoldsOf(const CCheckedFormat& format)
{
    CFormatHolds holds;
    if (format.m_bSingle) {
        holds.m_bNames = false;
        holds.m_bPermissions = false;
        holds.m_nTimeUnitNs = 0;
        return holds;
    }
    switch (format.m_nFormat) {
    case ARCHIVE_FORMAT_7ZIP:
        // It holds times from 1601, but libarchive's reader makes those before 1970 1970.
        holds.m_nTimeUnitNs = 100;
        holds.m_nTimeMin = 0;
        break;
    case ARCHIVE_FORMAT_CPIO:
        holds.m_bHardLinks = false;
        [[fallthrough]];
    case ARCHIVE_FORMAT_ZIP:
        // zip: its Unix time field of 32 bits (outside it, a DOS time in local time);
        // cpio "newc": 8 hexadecimal digits.
        holds.m_nTimeMin = 0;
        holds.m_nTimeMax = 0xFFFFFFFF;
        break;
    case ARCHIVE_FORMAT_ISO9660:
        holds.m_nTimeMin = -2208988800;  // 1900 to 2155: a byte of years since 1900
        holds.m_nTimeMax = 5869583999;
        holds.m_bRootFolder = true;
        break;
    default:
        break;
    }
    return holds;
}

void EnableReader(struct archive* a, const CCheckedFormat& format)
{
    if (format.m_bSingle) {
        // An empty file compressed is an empty stream, which the raw reader refuses.
        archive_read_support_format_raw(a);
        archive_read_support_format_empty(a);
        return;
    }
    switch (format.m_nFormat) {
    case ARCHIVE_FORMAT_ZIP:
        // The central directory, as zip tools list an archive, checked against each
        // entry's local header; the streaming reader only for an archive of no entries,
        // which the other does not take.
        archive_read_support_format_zip(a);
        break;
    case ARCHIVE_FORMAT_7ZIP:
        archive_read_support_format_7zip(a);
        break;
    case ARCHIVE_FORMAT_CPIO:
        archive_read_support_format_cpio(a);
        break;
    case ARCHIVE_FORMAT_ISO9660:
        archive_read_support_format_iso9660(a);
        break;
    default:
        archive_read_support_format_tar(a);
        break;
    }
}

// A folder's name with its closing "/" or without it is the same name.
std::string CheckedName(const char* name, mode_t type)
{
    std::string text = name ? name : "";
    if (type == AE_IFDIR)
        while (text.size() > 1 && text.back() == '/')
            text.pop_back();
    return text;
}

// 7z names are UTF-16, so 7-Zip for Unix keeps a byte of a name that is not UTF-8 as the
// character U+EF00 + byte; libarchive hands that character back in UTF-8. The name with
// those bytes again, or "" when it holds none.
std::string SevenZipBytes(const std::string& name)
{
    std::string bytes;
    bool any = false;
    for (size_t i = 0; i < name.size(); ++i) {
        const auto b1 = static_cast<unsigned char>(name[i]);
        if (b1 == 0xEE && i + 2 < name.size()) {
            const auto b2 = static_cast<unsigned char>(name[i + 1]);
            const auto b3 = static_cast<unsigned char>(name[i + 2]);
            if ((b2 == 0xBE || b2 == 0xBF) && (b3 & 0xC0) == 0x80) {
                bytes += static_cast<char>((b2 & 0x03) << 6 | (b3 & 0x3F));
                i += 2;
                any = true;
                continue;
            }
        }
        bytes += name[i];
    }
    return any ? bytes : std::string();
}

std::string Octal(mode_t bits)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(bits));
    return text;
}

std::string TypeName(mode_t type)
{
    switch (type) {
    case AE_IFREG: return "file";
    case AE_IFDIR: return "folder";
    case AE_IFLNK: return "symbolic link";
    default: return "special file";
    }
}

// The time in the format's units: equal when the format keeps them as one.
bool SameTime(const CFormatHolds& holds, const CExpectedEntry& expected, struct archive_entry* got)
{
    if (!holds.m_nTimeUnitNs || !expected.m_bHasTime || expected.m_nMtime < holds.m_nTimeMin
        || expected.m_nMtime > holds.m_nTimeMax)
        return true;
    if (!archive_entry_mtime_is_set(got))
        return false;
    return expected.m_nMtime == archive_entry_mtime(got)
        && expected.m_nMtimeNsec / holds.m_nTimeUnitNs == archive_entry_mtime_nsec(got) / holds.m_nTimeUnitNs;
}

class CArchiveCheck
{
public:
    CArchiveCheck(const CCheckedFormat& format, const std::vector<CExpectedEntry>& expected, uint64_t done,
                  CReport& report, CProgress& progress)
        : m_format(format), m_holds(HoldsOf(format)), m_expected(expected), m_nDone(done), m_report(report),
          m_progress(progress)
    {
        for (size_t i = 0; i < expected.size(); ++i)
            m_byName[CheckedName(expected[i].m_strName.c_str(), expected[i].m_nType)].push_back(i);
        m_arrSeen.assign(expected.size(), false);
    }

    int Run(int fd);

private:
    int CheckEntry(struct archive* a, struct archive_entry* got, size_t index);
    // Compares the data the workers hashed with what was written.
    int CheckParallelData();
    int CompareData(const std::string& name, const CExpectedEntry& expected, uint64_t size, const CDigest& digest);
    // The first entry of that name not yet read back, now marked read; null if none.
    const CExpectedEntry* Claim(const std::string& name);
    // The first difference of an entry's header, or "".
    std::string HeaderDifference(const CExpectedEntry& expected, struct archive_entry* got) const;
    int HashData(struct archive* a, const std::string& name, struct archive_entry* got);
    // Compares the data of the zip entries inflated on every core with what was written.
    int CheckInflatedData();
    int Differs(const std::string& name, const std::string& what);
    int Unreadable(struct archive* a, const std::string& name);
    bool Report(const std::string& name) { return m_progress.Report(ARCHIVER_ENTRY_CHECKING + name, m_nDone); }

    const CCheckedFormat& m_format;
    const CFormatHolds m_holds;
    const std::vector<CExpectedEntry>& m_expected;
    std::unordered_map<std::string, std::vector<size_t>> m_byName;
    std::vector<bool> m_arrSeen;
    uint64_t m_nDone;
    CReport& m_report;
    CProgress& m_progress;
    CDataHash m_hash;
    // Names come from the headers byte for byte, where libarchive's reader normalizes them.
    CNameDecoder m_decoder;
    CEntryNames m_names{m_decoder};
    CReport m_nameNotes{0};  // the reading half's notes on names, which the check has no use for
    // 7z: the data of every file, its folders' blocks decoded on every core.
    std::unique_ptr<CParallelDataHash> m_pParallel;
    // zip: the data of deflated files, placed by the central directory, inflated on
    // every core while this reader reads the headers on, then hashed in order.
    CZipDirectory m_zipDirectory;
    std::unique_ptr<CParallelInflate> m_pInflate;
    int m_fd = -1;
    struct CInflated
    {
        const CExpectedEntry* m_pExpected;
        std::string m_strName;
        uint32_t m_nCrc;
    };
    std::vector<CInflated> m_arrInflated;
    struct CPending
    {
        size_t m_nIndex;  // of the entry in the archive
        const CExpectedEntry* m_pExpected;
        std::string m_strName;
    };
    std::vector<CPending> m_arrPending;
};

int CArchiveCheck::Differs(const std::string& name, const std::string& what)
{
    m_report.Error(name, "the archive read back " + what);
    return TSARC_E_VERIFY;
}

int CArchiveCheck::Unreadable(struct archive* a, const std::string& name)
{
    if (m_progress.Stopped())
        return Cancelled(m_report, name);
    if (archive_errno(a) == ENOMEM) {
        m_report.Error(name, ErrnoText(ENOMEM));
        return TSARC_E_NOMEMORY;
    }
    return Differs(name, "cannot be read: " + ArchiveFailureText(a, "reading", errno));
}

int CArchiveCheck::Run(int fd)
{
    CReadArchive archive(archive_read_new());
    if (!archive) {
        m_report.Error("", ErrnoText(ENOMEM));
        return TSARC_E_NOMEMORY;
    }
    struct archive* a = archive.get();
    EnableReader(a, m_format);
    // zip: the reader seeks to every local header, and each seek drops what it had read;
    // a block much larger than a header is copied in for nothing.
    CReadBackSource source(fd, m_format.m_nFormat == ARCHIVE_FORMAT_ZIP ? kZipReadBlock : kIoBlockSize);
    if (const int code = source.Open(a, m_format.m_nFilter, m_format.m_nThreads, m_report))
        return code;
    if (archive_read_open1(a) != ARCHIVE_OK)
        return Unreadable(a, "");
    if (!Report(""))
        return Cancelled(m_report, "");
    m_names.Open("", [&source](int64_t offset, void* data, size_t size) {
        return source.ReadContent(offset, data, size);
    });

    m_fd = fd;
    if (m_format.m_nFormat == ARCHIVE_FORMAT_7ZIP && m_holds.m_bNames) {
        m_pParallel = std::make_unique<CParallelDataHash>();
        if (!m_pParallel->Start(fd, m_format.m_nThreads) || !m_pParallel->StartSevenZip())
            m_pParallel.reset();
    }
    if (m_format.m_nFormat == ARCHIVE_FORMAT_ZIP && m_holds.m_bNames && m_zipDirectory.Read(fd))
        m_pInflate = std::make_unique<CParallelInflate>(fd, m_format.m_nThreads);
    for (size_t index = 0;; ++index) {
        struct archive_entry* got = nullptr;
        const int rc = archive_read_next_header(a, &got);
        if (rc == ARCHIVE_EOF)
            break;
        if (rc < ARCHIVE_WARN)
            return Unreadable(a, "");
        if (const int code = CheckEntry(a, got, index))
            return code;
    }
    if (!source.Drain(a))
        return Unreadable(a, "");
    if (const int code = CheckParallelData())
        return code;
    if (const int code = CheckInflatedData())
        return code;
    if (!m_holds.m_bNames && m_expected.size() == 1 && m_expected[0].m_nSize == 0
        && archive_format(a) == ARCHIVE_FORMAT_EMPTY)
        m_arrSeen[0] = true;
    for (size_t i = 0; i < m_expected.size(); ++i)
        if (!m_arrSeen[i] && !IsRootFolder(m_expected[i]))
            return Differs(m_expected[i].m_strName, "lacks this entry");
    return TSARC_OK;
}

const CExpectedEntry* CArchiveCheck::Claim(const std::string& name)
{
    const auto found = m_byName.find(name);
    if (found == m_byName.end())
        return nullptr;
    for (const size_t i : found->second) {
        if (!m_arrSeen[i]) {
            m_arrSeen[i] = true;
            return &m_expected[i];
        }
    }
    return nullptr;
}

int CArchiveCheck::CheckEntry(struct archive* a, struct archive_entry* got, size_t index)
{
    const CExpectedEntry* expected = nullptr;
    std::string name;
    if (!m_holds.m_bNames) {
        // A compressed file holds one entry, without a name.
        if (!m_arrSeen.empty() && !m_arrSeen[0]) {
            m_arrSeen[0] = true;
            expected = &m_expected[0];
        }
        name = expected ? expected->m_strName : std::string();
    } else {
        std::string stored;
        if (m_names.Decode(a, got, stored, m_nameNotes) == CEntryNames::EResult::Failed)
            return Unreadable(a, "");
        name = CheckedName(stored.c_str(), archive_entry_filetype(got));
        if (m_holds.m_bRootFolder && name == "." && archive_entry_filetype(got) == AE_IFDIR)
            return TSARC_OK;
        expected = Claim(name);
        if (!expected && m_format.m_nFormat == ARCHIVE_FORMAT_7ZIP) {
            const std::string bytes = SevenZipBytes(name);
            if (!bytes.empty() && (expected = Claim(bytes)))
                name = bytes;
        }
    }
    if (!expected)
        return Differs(name, "holds this entry, which was never written");
    if (!Report(name))
        return Cancelled(m_report, name);
    if (m_holds.m_bNames) {
        const std::string difference = HeaderDifference(*expected, got);
        if (!difference.empty())
            return Differs(name, "differs in " + difference);
    }
    if (!expected->m_strHardlink.empty())
        return TSARC_OK;
    if (m_holds.m_bNames && expected->m_nType != AE_IFREG)
        return TSARC_OK;
    if (m_pParallel && m_pParallel->HashesEntry(index)) {
        m_arrPending.push_back({index, expected, name});
        return TSARC_OK;
    }
    CZipEntryData zipData;
    if (m_pInflate && m_zipDirectory.Find(m_fd, archive_filter_bytes(a, 0), zipData) && zipData.m_nMethod == kDeflated) {
        m_pInflate->Add(zipData.m_nDataStart, zipData.m_nCompressed);
        m_arrInflated.push_back({expected, name, zipData.m_nCrc});
        return TSARC_OK;
    }
    if (const int code = HashData(a, name, got))
        return code;
    return CompareData(name, *expected, m_hash.Size(), m_hash.Digest());
}

int CArchiveCheck::CompareData(const std::string& name, const CExpectedEntry& expected, uint64_t size,
                               const CDigest& digest)
{
    if (size != expected.m_nSize)
        return Differs(name, "differs in its size: " + std::to_string(size) + " bytes, "
                                 + std::to_string(expected.m_nSize) + " written");
    if (!(digest == expected.m_digest))
        return Differs(name, "differs in its data");
    return TSARC_OK;
}

int CArchiveCheck::CheckParallelData()
{
    if (!m_pParallel)
        return TSARC_OK;
    const uint64_t start = m_nDone;
    uint64_t reported = 0;  // of the data hashed
    // One report per block hashed, whichever worker hashed it.
    const auto reportUpTo = [&](const std::string& name, uint64_t hashedSoFar) {
        while (reported < hashedSoFar) {
            reported = std::min(hashedSoFar, reported + kIoBlockSize);
            if (!m_progress.Report(ARCHIVER_ENTRY_CHECKING + name, start + reported))
                return false;
        }
        return true;
    };
    // Each entry's figures go up to its own end at most: the workers may be far ahead.
    uint64_t upTo = 0;
    for (const CPending& pending : m_arrPending) {
        upTo += pending.m_pExpected->m_nSize;
        const CParallelDataHash::CHashed* hashed = nullptr;
        bool finished = false;
        while (!finished) {
            // Woken for a report only while there is one to make for this entry.
            const uint64_t wakeAt = reported + kIoBlockSize <= upTo ? reported + kIoBlockSize : UINT64_MAX;
            finished = m_pParallel->Wait(pending.m_nIndex, wakeAt, 100, hashed);
            if (!reportUpTo(pending.m_strName, std::min(upTo, m_pParallel->Hashed())) || m_progress.Stopped())
                return Cancelled(m_report, pending.m_strName);
        }
        if (!hashed)
            return Differs(pending.m_strName, "cannot be read: " + m_pParallel->WalkError());
        if (!hashed->m_bRead) {
            if (hashed->m_nErrno == ENOMEM) {
                m_report.Error(pending.m_strName, ErrnoText(ENOMEM));
                return TSARC_E_NOMEMORY;
            }
            return Differs(pending.m_strName, "cannot be read: " + hashed->m_strError);
        }
        if (const int code = CompareData(pending.m_strName, *pending.m_pExpected, hashed->m_nSize, hashed->m_digest))
            return code;
        if (!reportUpTo(pending.m_strName, upTo))
            return Cancelled(m_report, pending.m_strName);
    }
    m_nDone = start + reported;
    m_pParallel->Stop();
    return TSARC_OK;
}

std::string CArchiveCheck::HeaderDifference(const CExpectedEntry& expected, struct archive_entry* got) const
{
    const char* hardlink = m_holds.m_bHardLinks ? archive_entry_hardlink(got) : nullptr;
    if (expected.m_strHardlink != (hardlink ? hardlink : ""))
        return "what it is a hard link to";
    if (!expected.m_strHardlink.empty())
        return "";
    if (archive_entry_filetype(got) != expected.m_nType)
        return "its type: a " + TypeName(archive_entry_filetype(got)) + ", a " + TypeName(expected.m_nType)
            + " written";
    if (m_holds.m_bPermissions && archive_entry_perm(got) != expected.m_nPermissions)
        return "its permission bits: " + Octal(archive_entry_perm(got)) + ", " + Octal(expected.m_nPermissions)
            + " written";
    if (expected.m_nType == AE_IFLNK) {
        const char* target = archive_entry_symlink(got);
        if (expected.m_strSymlink != (target ? target : ""))
            return "its link target";
    }
    if (expected.m_nType == AE_IFREG && archive_entry_size_is_set(got)
        && static_cast<uint64_t>(archive_entry_size(got)) != expected.m_nSize)
        return "its size: " + std::to_string(archive_entry_size(got)) + " bytes, " + std::to_string(expected.m_nSize)
            + " written";
    if (!SameTime(m_holds, expected, got))
        return "its modification time";
    return "";
}

int CArchiveCheck::CheckInflatedData()
{
    for (const CInflated& inflated : m_arrInflated) {
        const std::string& name = inflated.m_strName;
        m_hash.Reset();
        for (;;) {
            const unsigned char* block;
            size_t size;
            std::string error;
            const int rc = m_pInflate->Next(block, size, error);
            if (rc < 0)
                return m_progress.Stopped() ? Cancelled(m_report, name) : Differs(name, "cannot be read: " + error);
            if (rc == 0)
                break;
            m_hash.Add(block, size);
            m_nDone += size;
            if (!Report(name))
                return Cancelled(m_report, name);
        }
        if (m_pInflate->Crc() != inflated.m_nCrc)
            return Differs(name, "cannot be read: its data does not match its CRC-32");
        if (const int code = CompareData(name, *inflated.m_pExpected, m_hash.Size(), m_hash.Digest()))
            return code;
    }
    return TSARC_OK;
}

int CArchiveCheck::HashData(struct archive* a, const std::string& name, struct archive_entry* got)
{
    const int rc = HashEntryData(a, got, m_hash, [this, &name](size_t size) {
        m_nDone += size;
        return Report(name);
    });
    if (rc == ARCHIVE_RETRY)
        return Cancelled(m_report, name);
    return rc == ARCHIVE_OK ? TSARC_OK : Unreadable(a, name);
}

} // namespace

int CheckArchive(int fd, const CCheckedFormat& format, CExpectedEntries& expected, uint64_t done,
                 CReport& report, CProgress& progress)
{
    return CArchiveCheck(format, expected.Finish(), done, report, progress).Run(fd);
}

} // namespace tsarc
