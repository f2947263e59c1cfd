#include "plugins/tsarc/read/reader.h"

#include "plugins/tsarc/cmdline.h"
#include "plugins/tsarc/names.h"
#include "plugins/tsarc/read/readformats.h"
#include "plugins/tsarc/report.h"
#include "plugins/tsarc/tsarc.h"

#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace tsarc {

namespace {

// The most a compressed stream holding an empty tar may hold: tar's end marker, padded to
// its usual record of 20 blocks. A longer run of zeros, or anything after them, is a file
// (a disk image starts with zeros) and stays one.
constexpr uint64_t kEmptyTarLimit = 10240;

// zisofs blocks are 32, 64 or 128 KiB.
constexpr int64_t kZisofsBlockUnit = 32768;
constexpr int64_t k4GiB = int64_t(1) << 32;

int BaseFormat(struct archive* a)
{
    return archive_format(a) & ARCHIVE_FORMAT_BASE_MASK;
}

} // namespace

int OpenCommandArchive(const CCommand& command, CNameDecoder& decoder, CArchiveReader& reader, CReport& report)
{
    if (!decoder.Open(command.m_strCharset)) {
        report.Error("", "unknown character set \"" + command.m_strCharset + "\"");
        return TSARC_E_CMDLINE;
    }
    return reader.Open(command.m_strArchive, report);
}

int CArchiveReader::Open(const std::string& path, CReport& report)
{
    m_strPath = path;
    // Not blocking: a pipe without a writer must not hang the call.
    m_fd.Reset(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!m_fd.IsOpen()) {
        report.Error(path, "cannot open: " + ErrnoText(errno));
        return TSARC_E_OPEN;
    }
    struct stat st;
    // A directory opens read-only without an error, so it is turned away here, with EISDIR as the
    // reason.
    const int error = fstat(m_fd.Get(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
    if (error) {
        report.Error(path, "cannot open: " + ErrnoText(error));
        return TSARC_E_OPEN;
    }
    if (!S_ISREG(st.st_mode)) {
        report.Error(path, "cannot open: not a regular file");
        return TSARC_E_OPEN;
    }
    m_nSize = static_cast<uint64_t>(st.st_size);
    return OpenContent(false, report);
}

int CArchiveReader::OpenContent(bool singleFile, CReport& report)
{
    const std::string& path = m_strPath;
    m_pEntry = nullptr;
    m_archive.reset();
    m_rarCheck = CRarCheck();
    m_pDecompressor = std::make_unique<CDecompressor>();
    bool compressed = false;
    errno = 0;
    int rc = m_pDecompressor->Open(m_source, m_fd.Get(), compressed);
    const int openErrno = errno;
    struct archive* outer = m_pDecompressor->Handle();
    if (!outer) {
        report.Error(path, ErrnoText(ENOMEM));
        return TSARC_E_NOMEMORY;
    }
    if (rc != ARCHIVE_OK) {
        if (compressed)
            return StreamFailure(report);
        report.Error(path, ArchiveFailureText(outer, "cannot read the archive", openErrno));
        if (archive_errno(outer) == kArchiveErrnoFileFormat)
            return TSARC_E_FORMAT;
        return archive_errno(outer) == ENOMEM ? TSARC_E_NOMEMORY : TSARC_E_READ;
    }
    if (!compressed)
        m_pDecompressor.reset();

    m_archive.reset(archive_read_new());
    if (!m_archive) {
        report.Error(path, ErrnoText(ENOMEM));
        return TSARC_E_NOMEMORY;
    }
    ConfigureContainerReader(m_archive.get(), singleFile);
    CEntryNames::Prepare(m_archive.get());
    // Names are read again from the content at its offsets.
    CDecompressor* decompressor = m_pDecompressor.get();
    const int fd = m_fd.Get();
    m_names.Open(path, [compressed, decompressor, fd](int64_t offset, void* data, size_t size) {
        return compressed ? decompressor->ReadRecent(offset, data, size) : ReadFullyAt(fd, offset, data, size);
    });
    errno = 0;
    rc = compressed ? m_pDecompressor->OpenReader(m_archive.get()) : m_source.Open(m_archive.get(), m_fd.Get());
    if (rc != ARCHIVE_OK) {
        const int readErrno = errno;
        if (compressed && m_pDecompressor->Failed())
            return StreamFailure(report);
        if (archive_errno(m_archive.get()) == kArchiveErrnoFileFormat) {
            report.Error(path, ArchiveFailureText(m_archive.get(), "cannot read the archive", readErrno));
            return TSARC_E_FORMAT;
        }
        return Failure(path, readErrno, report);
    }
    if (const int code = Next(report))
        return code;
    const bool raw = archive_format(m_archive.get()) == ARCHIVE_FORMAT_RAW;
    if (m_pEntry && raw && !compressed) {
        report.Error(path, "not an archive, nor a compressed file, in any format this library reads");
        return TSARC_E_FORMAT;
    }
    // A tar reader takes a first block of zeros for an empty archive; a compressed disk
    // image often starts with one.
    if (compressed && !singleFile && !m_pEntry
        && (archive_format(m_archive.get()) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_TAR) {
        bool empty = false;
        if (!m_pDecompressor->ProbeOnlyZeros(kEmptyTarLimit, empty))
            return StreamFailure(report);
        if (!empty)
            return OpenContent(true, report);
    }
    m_bSingle = m_pEntry && raw && compressed;
    if (!compressed)
        m_rarCheck.Start(m_archive.get(), m_fd.Get());
    return m_pEntry ? BeginEntry(report) : TSARC_OK;
}

int CArchiveReader::Next(CReport& report)
{
    for (;;) {
        errno = 0;
        const int rc = archive_read_next_header(m_archive.get(), &m_pEntry);
        const int error = errno;
        if (rc == ARCHIVE_EOF) {
            m_pEntry = nullptr;
            m_strName.clear();
            return TSARC_OK;
        }
        if (rc < ARCHIVE_WARN) {
            m_pEntry = nullptr;
            if (m_pDecompressor && m_pDecompressor->Failed())
                return StreamFailure(report);
            return Failure(m_strPath, error, report);
        }
        const CEntryNames::EResult names = m_names.Decode(m_archive.get(), m_pEntry, m_strName, report);
        if (names == CEntryNames::EResult::Failed) {
            m_pEntry = nullptr;
            return TSARC_E_READ;
        }
        if (rc == ARCHIVE_WARN && names != CEntryNames::EResult::Recovered)
            report.Warning(m_strName, ArchiveFailureText(m_archive.get(), "reading", error));
        if (!IsArSymbolIndex())
            return BeginEntry(report);
        // A static library's index of its members' symbols, or of their long names, is no
        // file of its own ("/" could not even be one): ar makes it again from the members.
        report.Warning(m_strName, "the ar archive's own index: not extracted");
    }
}

bool CArchiveReader::IsArSymbolIndex() const
{
    if ((archive_format(m_archive.get()) & ARCHIVE_FORMAT_BASE_MASK) != ARCHIVE_FORMAT_AR)
        return false;
    return m_strName == "/" || m_strName == "//" || m_strName == "/SYM64/" || m_strName == "__.SYMDEF"
        || m_strName == "__.SYMDEF SORTED";
}

int CArchiveReader::BeginEntry(CReport& report)
{
    m_nDataEnd = 0;
    m_nEntrySize = archive_entry_size_is_set(m_pEntry) ? archive_entry_size(m_pEntry) : -1;
    m_bHoleGiven = false;
    std::string error;
    if (m_rarCheck.BeginEntry(m_archive.get(), m_pEntry, error)) {
        if (const CRarFile* header = m_rarCheck.Header(); header && !header->m_strName.empty())
            m_names.UseStoredName(m_pEntry, header->m_strName, m_strName);
        return TSARC_OK;
    }
    report.Error(m_strName, error);
    return TSARC_E_READ;
}

int CArchiveReader::ReadData(const void*& block, size_t& size, int64_t& offset, bool& end, CReport& report)
{
    if (m_bHoleGiven) {
        block = nullptr;
        size = 0;
        offset = m_nDataEnd;
        end = true;
        return EndEntry(report);
    }
    la_int64_t at = 0;
    errno = 0;
    const int rc = archive_read_data_block(m_archive.get(), &block, &size, &at);
    offset = at;
    end = rc == ARCHIVE_EOF;
    if (rc != ARCHIVE_OK && rc != ARCHIVE_EOF)
        return Failure(m_strName, errno, report);
    if (!end) {
        m_rarCheck.Data(block, size, offset);
        m_nDataEnd = std::max<int64_t>(m_nDataEnd, offset + static_cast<int64_t>(size));
        return TSARC_OK;
    }
    // A sparse file may end in a hole: its reader gives the full length as the offset of
    // the end. Other readers may do so too (RAR does), which would pass missing data off
    // as zeros.
    if (archive_entry_sparse_count(m_pEntry) > 0)
        m_nDataEnd = std::max<int64_t>(m_nDataEnd, offset);
    // zisofs keeps a block of zeros as no bytes at all, and libarchive 3.6 ends the entry
    // where the file's stored bytes end: what is left are such blocks. They are handed
    // over as a hole, its last byte given, so that every reader of the data has its size.
    if (BaseFormat(m_archive.get()) == ARCHIVE_FORMAT_ISO9660 && m_nDataEnd < m_nEntrySize
        && m_nDataEnd % kZisofsBlockUnit == 0) {
        static const char kZero = 0;
        block = &kZero;
        size = 1;
        offset = m_nEntrySize - 1;
        end = false;
        m_nDataEnd = m_nEntrySize;
        m_bHoleGiven = true;
        return TSARC_OK;
    }
    return EndEntry(report);
}

int CArchiveReader::EndEntry(CReport& report)
{
    // Writers that know no Zip64 give a file of 4 GiB or more its size modulo 4 GiB, and
    // others then add the lost 4 GiB back where they do not belong. libarchive 3.6
    // compares the sizes modulo 4 GiB and checks the CRC; data that passes it is whole.
    if (BaseFormat(m_archive.get()) == ARCHIVE_FORMAT_ZIP && m_nDataEnd < m_nEntrySize
        && (m_nEntrySize - m_nDataEnd) % k4GiB == 0) {
        report.Warning(m_strName, "the header gives " + std::to_string(m_nEntrySize) + " bytes; the data, "
                                      + std::to_string(m_nDataEnd) + " bytes, passes its CRC and is kept");
        m_nEntrySize = m_nDataEnd;
    }
    if (m_nDataEnd < m_nEntrySize) {
        report.Error(m_strName, "the data ends after " + std::to_string(m_nDataEnd) + " of "
                                    + std::to_string(m_nEntrySize) + " bytes");
        return TSARC_E_READ;
    }
    std::string error;
    if (!m_rarCheck.EndEntry(error)) {
        report.Error(m_strName, error);
        return TSARC_E_READ;
    }
    return TSARC_OK;
}

bool CArchiveReader::SizeMayOverstate() const
{
    return BaseFormat(m_archive.get()) == ARCHIVE_FORMAT_ZIP && m_nEntrySize >= k4GiB;
}

int CArchiveReader::Finish(CReport& report)
{
    if (m_pDecompressor && !m_pDecompressor->Drain())
        return StreamFailure(report);
    std::string error;
    // The source is asked only when the RAR check passes, so `error` holds the first reason.
    if (!m_rarCheck.Finish(error) || !m_source.Finish(error)) {
        report.Error(m_strPath, error);
        return TSARC_E_READ;
    }
    return TSARC_OK;
}

std::string CArchiveReader::FormatName() const
{
    // Gives for example "gzip, GNU tar format", or the format alone without a decompressor. A
    // missing format name becomes an empty string.
    std::string name = archive_format_name(m_archive.get()) ? archive_format_name(m_archive.get()) : "";
    if (m_pDecompressor)
        name = std::string(archive_filter_name(m_pDecompressor->Handle(), 0)) + ", " + name;
    return name;
}

// Needs m_pDecompressor to be set. A reason kept by m_source goes before libarchive's text, while
// the decompressor's error number picks the code.
int CArchiveReader::StreamFailure(CReport& report) const
{
    struct archive* outer = m_pDecompressor->Handle();
    const std::string what = std::string("cannot read the ") + archive_filter_name(outer, 0) + " stream";
    if (!m_source.CheckError().empty())
        report.Error(m_strPath, m_source.CheckError());
    else
        report.Error(m_strPath, what + ": " + ArchiveFailureText(outer, "damaged", 0));
    return archive_errno(outer) == ENOMEM ? TSARC_E_NOMEMORY : TSARC_E_READ;
}

int CArchiveReader::Failure(const std::string& name, int callErrno, CReport& report) const
{
    struct archive* a = m_archive.get();
    if (!m_source.CheckError().empty())
        report.Error(name, m_source.CheckError());
    else if (m_pDecompressor && !m_pDecompressor->CheckError().empty())
        report.Error(name, m_pDecompressor->CheckError());
    else
        report.Error(name, ArchiveFailureText(a, "cannot read the archive", callErrno));
    if (archive_errno(a) == ENOMEM)
        return TSARC_E_NOMEMORY;
    if (archive_read_has_encrypted_entries(a) > 0 || (m_pEntry && archive_entry_is_encrypted(m_pEntry)))
        return TSARC_E_ENCRYPTED;
    return TSARC_E_READ;
}

} // namespace tsarc
