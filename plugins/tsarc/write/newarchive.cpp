/*
 * Carries a new archive through four stages: choosing the format, creating the file, opening the
 * writer and finishing. Begin must succeed before OpenWriter, which uses the format and descriptor
 * it leaves behind, and entries are then fed through Writer until Finish is called. Finish closes
 * the output, reads the file back if asked, and only then commits it. Byte counts set by
 * OpenWriter are used again in Finish to keep writing and checking on one progress scale.
 */
#include "plugins/tsarc/write/newarchive.h"

#include "plugins/tsarc/cmdline.h"
#include "plugins/tsarc/progress.h"
#include "plugins/tsarc/report.h"
#include "plugins/tsarc/tsarc.h"
#include "plugins/tsarc/verify/readback.h"
#include "plugins/tsarc/write/archivewriter.h"
#include "plugins/tsarc/write/entrywriter.h"

#include <archive.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace tsarc {

namespace {

// How many bytes the check reads back in the time the writer takes for one. LZMA encodes
// ten to twenty times slower than it decodes (7z, xz, lzma, lzip); the other writers,
// deflate on every core among them, take about as long as their check. Level 0 stores
// (7z) or hardly searches.
uint64_t CheckBytesPerWrittenByte(const CWriteFormat& format, const CCommand& command)
{
    const bool lzma = format.m_nFormat == ARCHIVE_FORMAT_7ZIP || format.m_nFilter == ARCHIVE_FILTER_XZ
        || format.m_nFilter == ARCHIVE_FILTER_LZMA || format.m_nFilter == ARCHIVE_FILTER_LZIP;
    // Level 0 counts only when it was set explicitly: xz with no level gives 16, xz at a set level
    // 0 gives 1.
    return lzma && !(command.m_bLevelSet && command.m_nLevel == 0) ? 16 : 1;
}

} // namespace

CNewArchive::CNewArchive(const CCommand& command, CReport& report, CProgress& progress)
    : m_command(command), m_report(report), m_progress(progress)
{
}

// Defined here because the header only forward-declares the types its unique_ptr members delete.
CNewArchive::~CNewArchive() = default;

int CNewArchive::Fail(int code)
{
    m_report.Summary("Nothing was written to \"" + m_command.m_strArchive + "\"");
    return code;
}

int CNewArchive::Begin()
{
    const std::string& archivePath = m_command.m_strArchive;
    // An explicit format wins over the archive's name, and an unknown one is a command line error,
    // not a format error.
    if (!m_command.m_strFormat.empty()) {
        m_pFormat = FindWriteFormatByName(m_command.m_strFormat);
        if (!m_pFormat) {
            m_report.Error("", "unknown format \"" + m_command.m_strFormat + "\"");
            return Fail(TSARC_E_CMDLINE);
        }
    } else {
        const size_t slash = archivePath.rfind('/');
        m_pFormat = FindWriteFormat(slash == std::string::npos ? archivePath : archivePath.substr(slash + 1));
        if (!m_pFormat) {
            m_report.Error(archivePath, "the name ends in no format this library writes");
            return Fail(TSARC_E_FORMAT);
        }
    }
    struct stat existing;
    // stat follows symbolic links, so a link to a regular file counts as existing, while a
    // directory or device does not.
    m_bExists = stat(archivePath.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    if (m_bExists)
        m_arrSkip.push_back({existing.st_dev, existing.st_ino});
    if (const int error = m_destination.Create(archivePath)) {
        m_report.Error(archivePath, "cannot create the archive: " + ErrnoText(error));
        return Fail(TSARC_E_WRITE);
    }
    // The new file's identity is known only once Create has succeeded.
    m_arrSkip.push_back({m_destination.Device(), m_destination.Inode()});
    return TSARC_OK;
}

int CNewArchive::OpenWriter(bool single, uint64_t total, uint64_t done)
{
    m_bSingle = single;
    m_nTotal = total;
    m_nBase = done;
    // The check reads back what was written: the files' data again, at its own pace.
    m_nCheckPer = CheckBytesPerWrittenByte(*m_pFormat, m_command);
    // With 1600 MiB to write, the check adds 100 MiB to the total for xz and 1600 MiB for zip.
    m_progress.SetTotal(done + total + (m_command.m_bCheck ? total / m_nCheckPer : 0));
    // Only total is passed as the expected size; done is earlier reading, not data for the writer.
    const CWriteOptions options{m_command.m_bLevelSet, m_command.m_nLevel, m_command.m_nThreads, total};
    m_nThreads = options.m_nThreads;
    if (const int code = OpenEntryWriter(*m_pFormat, single, options, m_destination.Fd(), m_command.m_strArchive,
                                         m_progress, m_pOutput, m_report))
        return Fail(code);
    m_pWriter = std::make_unique<CArchiveWriter>(*m_pOutput, m_report, m_progress);
    m_pWriter->SetFedBase(done);
    if (m_command.m_bCheck)
        m_pWriter->RecordInto(&m_expected);
    // A bare compressed file has no entry headers that could hold a link.
    if (m_pFormat->m_nFormat == ARCHIVE_FORMAT_TAR && !single)
        m_pWriter->KeepHardLinks();
    if (m_pFormat->m_nFormat == ARCHIVE_FORMAT_CPIO)
        m_pWriter->RenumberInodes();
    return TSARC_OK;
}

int CNewArchive::Finish(int code)
{
    const std::string& archivePath = m_command.m_strArchive;
    // Clears any stale errno, so that the failure text below cannot pick up an older, unrelated
    // error.
    errno = 0;
    if (!code && m_pOutput->Close() != ARCHIVE_OK) {
        // A stop by the user can also make the close fail, and is reported as a cancellation, not
        // a write error.
        if (m_progress.Stopped()) {
            code = Cancelled(m_report, archivePath);
        } else {
            m_report.Error(archivePath, m_pOutput->FailureText("cannot write the archive", errno));
            code = m_pOutput->ErrorNumber() == ENOMEM ? TSARC_E_NOMEMORY : TSARC_E_WRITE;
        }
    }
    if (code) {
        // Nothing more may reach the file, not even the trailer a close would write.
        m_pOutput->Fail();
        return Fail(code);
    }
    if (m_command.m_bCheck) {
        // The compressors' memory goes before the reading back takes its own.
        m_pOutput.reset();
        // Sources may have changed size since they were counted, so the larger of fed and
        // announced bytes is where the check starts.
        const uint64_t done = std::max(m_pWriter->Fed(), m_nBase + m_nTotal);
        m_progress.SetTotal(done + m_expected.DataBytes() / m_nCheckPer);
        m_progress.CountFrom(done, m_nCheckPer);
        if (const int check = CheckArchive(m_destination.Fd(),
                                           {m_pFormat->m_nFormat, m_pFormat->m_nFilter, m_bSingle, m_nThreads},
                                           m_expected, done, m_report, m_progress))
            return Fail(check);
    }
    // Comes after the check, so an archive that fails it never takes the destination's name.
    if (const int error = m_destination.Commit()) {
        m_report.Error(archivePath, "cannot put the archive in place: " + ErrnoText(error));
        return Fail(TSARC_E_WRITE);
    }
    return TSARC_OK;
}

// Needs a format from Begin; before OpenWriter it gives the plain name, as m_bSingle is still
// false.
std::string CNewArchive::Kind() const
{
    return m_bSingle ? std::string(m_pFormat->m_pszName) + ", a single compressed file"
                     : std::string(m_pFormat->m_pszName);
}

} // namespace tsarc
