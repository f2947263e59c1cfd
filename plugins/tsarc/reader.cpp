/*
 * Walks an archive entry by entry through libarchive and turns its results into report lines and
 * TSARC_E codes. Open() already reads the first header, so a caller deals with the current entry,
 * through ReadData() where it wants the content, before asking Next() for another. A null entry,
 * not a return code, marks the end. Finish() belongs last, since it reads the file on from where
 * libarchive stopped.
 */
#include "plugins/tsarc/reader.h"

#include "plugins/tsarc/formats.h"
#include "plugins/tsarc/names.h"
#include "plugins/tsarc/report.h"
#include "plugins/tsarc/tsarc.h"

#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace tsarc {

int CArchiveReader::Open(const std::string& path, CReport& report)
{
    m_strPath = path;
    m_fd.Reset(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!m_fd.IsOpen()) {
        report.Error(path, "cannot open: " + ErrnoText(errno));
        return TSARC_E_OPEN;
    }
    struct stat st;
    // open() with O_RDONLY succeeds on a folder, so that case is turned into EISDIR here.
    const int error = fstat(m_fd.Get(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
    if (error) {
        report.Error(path, "cannot open: " + ErrnoText(error));
        return TSARC_E_OPEN;
    }
    m_archive.reset(archive_read_new());
    if (!m_archive) {
        report.Error(path, ErrnoText(ENOMEM));
        return TSARC_E_NOMEMORY;
    }
    ConfigureReader(m_archive.get());
    CEntryNames::Prepare(m_archive.get());
    m_names.Open(path, m_fd.Get());
    // Cleared so that a value left by an earlier call is not reported as the cause.
    errno = 0;
    if (m_source.Open(m_archive.get(), m_fd.Get()) != ARCHIVE_OK) {
        const int openErrno = errno;
        if (archive_errno(m_archive.get()) == kArchiveErrnoFileFormat) {
            report.Error(path, ArchiveFailureText(m_archive.get(), "cannot read the archive", openErrno));
            return TSARC_E_FORMAT;
        }
        return Failure(path, openErrno, report);
    }
    if (const int code = Next(report))
        return code;
    // An archive without entries passes: m_pEntry is null then, and there is no entry to judge.
    if (m_pEntry && IsPlainFile(m_archive.get())) {
        report.Error(path, "not an archive, nor a compressed file, in any format this library reads");
        return TSARC_E_FORMAT;
    }
    m_bSingle = m_pEntry && tsarc::IsSingleCompressedFile(m_archive.get());
    return TSARC_OK;
}

int CArchiveReader::Next(CReport& report)
{
    errno = 0;
    const int rc = archive_read_next_header(m_archive.get(), &m_pEntry);
    const int error = errno;
    if (rc == ARCHIVE_EOF) {
        m_pEntry = nullptr;
        m_strName.clear();
        return TSARC_OK;
    }
    // ARCHIVE_WARN is -20, ARCHIVE_FAILED -25 and ARCHIVE_FATAL -30: a warning still comes with a
    // usable entry, the lower two count as failures.
    if (rc < ARCHIVE_WARN) {
        m_pEntry = nullptr;
        return Failure(m_strPath, error, report);
    }
    // Decoding comes before the warning because it sets the name the warning is reported under,
    // and because a Recovered name makes libarchive's warning drop out.
    const CEntryNames::EResult names = m_names.Decode(m_archive.get(), m_pEntry, m_strName, report);
    if (names == CEntryNames::EResult::Failed) {
        m_pEntry = nullptr;
        return TSARC_E_READ;
    }
    if (rc == ARCHIVE_WARN && names != CEntryNames::EResult::Recovered)
        report.Warning(m_strName, ArchiveFailureText(m_archive.get(), "reading", error));
    return TSARC_OK;
}

// Stricter than Next(): even ARCHIVE_WARN is a failure here. The block is libarchive's memory and
// lasts only until the next call on the archive.
int CArchiveReader::ReadData(const void*& block, size_t& size, int64_t& offset, bool& end, CReport& report)
{
    la_int64_t at = 0;
    errno = 0;
    const int rc = archive_read_data_block(m_archive.get(), &block, &size, &at);
    offset = at;
    end = rc == ARCHIVE_EOF;
    if (rc == ARCHIVE_OK || rc == ARCHIVE_EOF)
        return TSARC_OK;
    return Failure(m_strName, errno, report);
}

int CArchiveReader::Finish(CReport& report)
{
    std::string error;
    if (m_source.Finish(error))
        return TSARC_OK;
    report.Error(m_strPath, error);
    return TSARC_E_READ;
}

std::string CArchiveReader::FormatName() const
{
    std::string name = archive_format_name(m_archive.get()) ? archive_format_name(m_archive.get()) : "";
    if (archive_filter_code(m_archive.get(), 0) != ARCHIVE_FILTER_NONE)
        name = std::string(archive_filter_name(m_archive.get(), 0)) + ", " + name;
    return name;
}

// Ranks the causes: out of memory, then encryption, then a plain read error.
// archive_read_has_encrypted_entries() is negative when it cannot tell, so only a positive value
// counts.
int CArchiveReader::Failure(const std::string& name, int callErrno, CReport& report) const
{
    struct archive* a = m_archive.get();
    if (!m_source.CheckError().empty())
        report.Error(name, m_source.CheckError());
    else
        report.Error(name, ArchiveFailureText(a, "cannot read the archive", callErrno));
    if (archive_errno(a) == ENOMEM)
        return TSARC_E_NOMEMORY;
    if (archive_read_has_encrypted_entries(a) > 0 || (m_pEntry && archive_entry_is_encrypted(m_pEntry)))
        return TSARC_E_ENCRYPTED;
    return TSARC_E_READ;
}

} // namespace tsarc
