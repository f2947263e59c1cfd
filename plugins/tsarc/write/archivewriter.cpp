#include "plugins/tsarc/write/archivewriter.h"

#include "plugins/tsarc/handles.h"
#include "plugins/tsarc/progress.h"
#include "plugins/tsarc/read/reader.h"
#include "plugins/tsarc/report.h"
#include "plugins/tsarc/tsarc.h"
#include "plugins/tsarc/verify/expected.h"
#include "plugins/tsarc/write/entrytimes.h"
#include "plugins/tsarc/write/entrywriter.h"
#include "plugins/tsarc/write/inodenumbers.h"
#include "plugins/tsarc/write/sourcetree.h"

#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tsarc {

namespace {

struct CEntryFree
{
    void operator()(struct archive_entry* e) const { archive_entry_free(e); }
};
using CEntry = std::unique_ptr<struct archive_entry, CEntryFree>;

// Where the data of a sparse file goes on at or after `offset`, and where the hole after
// it starts; the file is positioned at the data. A hole that runs to the end gives `end`
// for both, and the file is positioned there, so that the hole is not read after all.
// False when the file system cannot tell.
bool NextDataRun(int fd, int64_t offset, int64_t end, int64_t& data, int64_t& hole)
{
    const off_t dataAt = lseek(fd, offset, SEEK_DATA);
    if (dataAt < 0) {
        if (errno != ENXIO)
            return false;
        data = hole = std::max(offset, end);
        return lseek(fd, data, SEEK_SET) >= 0;
    }
    const off_t holeAt = lseek(fd, dataAt, SEEK_HOLE);
    if (holeAt < 0 || lseek(fd, dataAt, SEEK_SET) < 0)
        return false;
    data = dataAt;
    hole = holeAt;
    return true;
}

// Opens a source file for reading, and its stat as the header will tell it; errno on
// failure. Opened before the header is made, so the header tells what is read; never
// waiting, should a pipe have taken the file's place.
int OpenRegularFile(int dirFd, const char* path, bool followLink, CFileDescriptor& file, struct stat& st)
{
    file.Reset(openat(dirFd, path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (followLink ? 0 : O_NOFOLLOW)));
    if (!file.IsOpen() || fstat(file.Get(), &st) != 0)
        return errno;
    posix_fadvise(file.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return 0;
}

} // namespace

void CArchiveWriter::CLinkResolverFree::operator()(struct archive_entry_linkresolver* r) const
{
    archive_entry_linkresolver_free(r);
}

CArchiveWriter::CArchiveWriter(CEntryWriter& writer, CReport& report, CProgress& progress)
    : m_writer(writer), m_report(report), m_progress(progress), m_buffer(new char[kIoBlockSize])
{
}

CArchiveWriter::~CArchiveWriter() = default;

void CArchiveWriter::KeepHardLinks()
{
    m_resolver.reset(archive_entry_linkresolver_new());
    if (m_resolver)
        archive_entry_linkresolver_set_strategy(m_resolver.get(), m_writer.Format());
}

void CArchiveWriter::RenumberInodes()
{
    m_pInodes = std::make_unique<CInodeNumbers>();
}

int CArchiveWriter::WriteFailure(const std::string& name, int callErrno)
{
    if (m_progress.Stopped())
        return Cancelled(m_report, name);
    m_bWritingFailed = true;
    m_report.Error(name, m_writer.FailureText("cannot write the archive", callErrno));
    return m_writer.ErrorNumber() == ENOMEM ? TSARC_E_NOMEMORY : TSARC_E_WRITE;
}

int CArchiveWriter::WriteHeader(struct archive_entry* entry, const std::string& name)
{
    for (const std::string& warning : FitEntryTimes(entry, m_writer.Format()))
        m_report.Warning(name, warning);
    if (m_pInodes)
        m_pInodes->Renumber(entry);
    errno = 0;
    const int rc = m_writer.WriteHeader(entry);
    const int error = errno;
    // A header the format cannot hold (a file too large for cpio, say) would leave the
    // archive without that entry: a failure, not something to skip.
    if (rc < ARCHIVE_WARN)
        return WriteFailure(name, error);
    // Only a regular file's data is written; a folder read from an image may still
    // declare a size.
    m_nEntryLeft = archive_entry_filetype(entry) == AE_IFREG ? archive_entry_size(entry) : 0;
    if (rc == ARCHIVE_WARN) {
        m_strHeaderWarning = m_writer.FailureText("writing", error);
        m_report.Warning(name, m_strHeaderWarning);
    } else {
        m_strHeaderWarning.clear();
    }
    if (m_pExpected)
        m_pExpected->Header(entry);
    return TSARC_OK;
}

int CArchiveWriter::WriteFileData(int fd, const std::string& name, int64_t declared, bool sparse)
{
    int64_t total = 0;
    for (;;) {
        size_t limit = kIoBlockSize;
        if (sparse) {
            // Holes are not read: reading them only has the system make pages of zeros.
            int64_t data;
            int64_t hole;
            if (!NextDataRun(fd, total, declared, data, hole)) {
                sparse = false;
                if (lseek(fd, total, SEEK_SET) < 0) {
                    m_report.Error(name, "cannot read: " + ErrnoText(errno));
                    return TSARC_E_SOURCE;
                }
            } else {
                if (const int code = WriteZeros(data - total, name, true))
                    return code;
                total = data;
                if (hole > data)
                    limit = static_cast<size_t>(std::min<int64_t>(hole - data, kIoBlockSize));
            }
        }
        const ssize_t n = read(fd, m_buffer.get(), limit);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            m_report.Error(name, "cannot read: " + ErrnoText(errno));
            return TSARC_E_SOURCE;
        }
        if (n == 0)
            break;
        total += n;
        if (const int code = WriteData(m_buffer.get(), static_cast<size_t>(n), name))
            return code;
        m_nFed += static_cast<uint64_t>(n);
        if (!m_progress.Report(name, m_nFed))
            return Cancelled(m_report, name);
    }
    if (total != declared)
        m_report.Warning(name, "the file changed size while it was read");
    return TSARC_OK;
}

int CArchiveWriter::WriteZeros(int64_t count, const std::string& name, bool fed)
{
    if (count > 0)
        std::fill_n(m_buffer.get(), static_cast<size_t>(std::min<int64_t>(count, kIoBlockSize)), '\0');
    while (count > 0) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(count, kIoBlockSize));
        if (const int code = WriteData(m_buffer.get(), n, name))
            return code;
        count -= static_cast<int64_t>(n);
        if (fed)
            m_nFed += n;
        // Progress never goes back, so a kept entry's hole repeats the figure it reached.
        if (!m_progress.Report(name, m_nFed))
            return Cancelled(m_report, name);
    }
    return TSARC_OK;
}

int CArchiveWriter::WriteData(const char* data, size_t size, const std::string& name)
{
    while (size > 0) {
        errno = 0;
        const la_ssize_t written = m_writer.WriteData(data, size);
        if (written < 0)
            return WriteFailure(name, errno);
        if (written == 0 && m_nEntryLeft > 0) {
            // Some writers answer a header they cannot hold with a warning and then drop
            // the entry's data: the archive would lack the entry.
            m_bWritingFailed = true;
            m_report.Error(name, m_strHeaderWarning.empty()
                                     ? "the archive writer took none of the entry's data"
                                     : "the format cannot hold the entry: " + m_strHeaderWarning);
            return TSARC_E_WRITE;
        }
        if (written == 0)
            break;  // more data than the header's size: a file that grew while it was read
        m_nEntryLeft -= written;
        if (m_pExpected)
            m_pExpected->Data(data, static_cast<size_t>(written));
        data += written;
        size -= static_cast<size_t>(written);
    }
    return TSARC_OK;
}

int CArchiveWriter::WriteSourceEntry(int rootFd, const CSourceEntry& source, bool single)
{
    if (!m_progress.Report(source.m_strPath, m_nFed))
        return Cancelled(m_report, source.m_strPath);
    CEntry entry(archive_entry_new());
    if (!entry) {
        m_report.Error(source.m_strPath, ErrnoText(ENOMEM));
        return TSARC_E_NOMEMORY;
    }
    const size_t slash = source.m_strPath.rfind('/');
    archive_entry_copy_pathname(entry.get(), single && slash != std::string::npos
                                                 ? source.m_strPath.c_str() + slash + 1
                                                 : source.m_strPath.c_str());
    if (!S_ISREG(source.m_stat.st_mode)) {
        archive_entry_copy_stat(entry.get(), &source.m_stat);
        archive_entry_set_size(entry.get(), 0);
        if (S_ISLNK(source.m_stat.st_mode))
            archive_entry_copy_symlink(entry.get(), source.m_strLinkTarget.c_str());
        return WriteEmptyEntry(entry.get(), S_ISDIR(source.m_stat.st_mode) ? source.m_strPath + '/' : source.m_strPath);
    }
    CFileDescriptor file;
    struct stat st;
    if (const int error = OpenRegularFile(rootFd, source.m_strPath.c_str(), false, file, st)) {
        m_report.Error(source.m_strPath, "cannot open: " + ErrnoText(error));
        return TSARC_E_SOURCE;
    }
    if (!S_ISREG(st.st_mode)) {
        m_report.Error(source.m_strPath, "replaced by something else while it was archived");
        return TSARC_E_SOURCE;
    }
    archive_entry_copy_stat(entry.get(), &st);
    return WriteOpenedFile(file.Get(), entry.get(), source.m_strPath, source.m_strPath, st.st_size > st.st_blocks * 512);
}

int CArchiveWriter::WritePlainFile(const std::string& path, const std::string& name)
{
    if (!m_progress.Report(name, m_nFed))
        return Cancelled(m_report, name);
    CEntry entry(archive_entry_new());
    if (!entry) {
        m_report.Error(name, ErrnoText(ENOMEM));
        return TSARC_E_NOMEMORY;
    }
    CFileDescriptor file;
    struct stat st;
    // A link is followed: the copy of what it names is what a folder would hold.
    if (const int error = OpenRegularFile(AT_FDCWD, path.c_str(), true, file, st)) {
        m_report.Error(path, "cannot open: " + ErrnoText(error));
        return TSARC_E_SOURCE;
    }
    if (!S_ISREG(st.st_mode)) {
        m_report.Error(path, "not a regular file");
        return TSARC_E_SOURCE;
    }
    archive_entry_copy_stat(entry.get(), &st);
    // A copy of the file is what the archive holds: one name, whatever links it has.
    archive_entry_set_nlink(entry.get(), 1);
    archive_entry_copy_pathname(entry.get(), name.c_str());
    return WriteOpenedFile(file.Get(), entry.get(), name, name, st.st_size > st.st_blocks * 512);
}

int CArchiveWriter::WriteOpenedFile(int fd, struct archive_entry* entry, const std::string& name,
                                    const std::string& shown, bool sparse)
{
    struct archive_entry* toWrite = entry;
    if (m_resolver && archive_entry_nlink(toWrite) > 1) {
        // With tar's strategy an entry is never held back: a second name of the same file
        // comes back as a link to the first, without data.
        struct archive_entry* spare = nullptr;
        archive_entry_linkify(m_resolver.get(), &toWrite, &spare);
    }
    if (const int code = WriteHeader(toWrite, name))
        return code;
    if (archive_entry_size(toWrite) > 0)
        if (const int code = WriteFileData(fd, name, archive_entry_size(entry), sparse))
            return code;
    m_report.Entry('a', shown);
    ++m_nAdded;
    return TSARC_OK;
}

int CArchiveWriter::WriteEmptyEntry(struct archive_entry* entry, const std::string& shown)
{
    if (const int code = WriteHeader(entry, shown))
        return code;
    m_report.Entry('a', shown);
    ++m_nAdded;
    return TSARC_OK;
}

int CArchiveWriter::CopyData(CArchiveReader& reader, const std::string& name, bool fed)
{
    int64_t position = 0;
    return reader.ReadEachBlock(m_report, [&](const void* block, size_t size, int64_t offset) {
        // A sparse entry comes in blocks with holes between them; the archive gets zeros.
        if (offset > position) {
            if (const int code = WriteZeros(offset - position, name, fed))
                return code;
            position = offset;
        }
        if (const int code = WriteData(static_cast<const char*>(block), size, name))
            return code;
        position += static_cast<int64_t>(size);
        if (fed)
            m_nFed += size;
        if (!m_progress.Report(name, fed ? m_nFed : reader.Consumed()))
            return Cancelled(m_report, name);
        return TSARC_OK;
    });
}

int CArchiveWriter::CopyKeptEntry(CArchiveReader& reader)
{
    const std::string& name = reader.Name();
    if (!m_progress.Report(name, reader.Consumed()))
        return Cancelled(m_report, name);
    if (archive_entry_is_encrypted(reader.Entry())) {
        m_report.Error(name, "the entry is encrypted; this library takes no passwords");
        return TSARC_E_ENCRYPTED;
    }
    if (const int code = WriteHeader(reader.Entry(), name))
        return code;
    if (const int code = CopyData(reader, name, false))
        return code;
    m_report.Entry('k', name);
    ++m_nKept;
    return TSARC_OK;
}

int CArchiveWriter::CopyReadEntry(CArchiveReader& reader, struct archive_entry* entry, const std::string& shown)
{
    const std::string name = archive_entry_pathname(entry);
    if (!m_progress.Report(name, m_nFed))
        return Cancelled(m_report, name);
    if (const int code = WriteHeader(entry, name))
        return code;
    if (archive_entry_filetype(entry) == AE_IFREG)
        if (const int code = CopyData(reader, name, true))
            return code;
    m_report.Entry('a', shown);
    ++m_nAdded;
    return TSARC_OK;
}

} // namespace tsarc
