#include "plugins/tsarc/write/create.h"

#include "plugins/tsarc/cmdline.h"
#include "plugins/tsarc/names.h"
#include "plugins/tsarc/patterns.h"
#include "plugins/tsarc/progress.h"
#include "plugins/tsarc/read/reader.h"
#include "plugins/tsarc/report.h"
#include "plugins/tsarc/tsarc.h"
#include "plugins/tsarc/verify/expected.h"
#include "plugins/tsarc/verify/readback.h"
#include "plugins/tsarc/write/destfile.h"
#include "plugins/tsarc/write/entrytimes.h"
#include "plugins/tsarc/write/entrywriter.h"
#include "plugins/tsarc/write/formats.h"
#include "plugins/tsarc/write/inodenumbers.h"
#include "plugins/tsarc/write/sourcetree.h"

#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <unordered_set>

namespace tsarc {

namespace {

struct CEntryFree
{
    void operator()(struct archive_entry* e) const { archive_entry_free(e); }
};
using CEntry = std::unique_ptr<struct archive_entry, CEntryFree>;

struct CLinkResolverFree
{
    void operator()(struct archive_entry_linkresolver* r) const { archive_entry_linkresolver_free(r); }
};

// Everything one a or u run writes into.
class CArchiveWriter
{
public:
    CArchiveWriter(CEntryWriter& writer, int rootFd, CReport& report, CProgress& progress)
        : m_writer(writer), m_rootFd(rootFd), m_report(report), m_progress(progress), m_buffer(new char[kIoBlockSize])
    {
    }

    // Tar keeps hard links as links; the other formats get a full copy of each.
    void KeepHardLinks()
    {
        m_resolver.reset(archive_entry_linkresolver_new());
        if (m_resolver)
            archive_entry_linkresolver_set_strategy(m_resolver.get(), m_writer.Format());
    }

    // cpio: inode numbers of its own, which its 32 bits always hold.
    void RenumberInodes() { m_pInodes = std::make_unique<CInodeNumbers>(); }

    int WriteSourceEntry(const CSourceEntry& source, bool single);
    int CopyKeptEntry(CArchiveReader& reader);
    // Progress of the files fed counts from here (u: after the old archive's size).
    void SetFedBase(uint64_t base) { m_nFed = base; }

    // What the writer took, for the check; null: not recorded.
    void RecordInto(CExpectedEntries* expected) { m_pExpected = expected; }

    uint64_t Added() const { return m_nAdded; }
    uint64_t Fed() const { return m_nFed; }
    uint64_t Kept() const { return m_nKept; }

private:
    int WriteHeader(struct archive_entry* entry, const std::string& name);
    int WriteFileData(int fd, const std::string& name, int64_t declared, bool sparse);
    // `fed`: the zeros stand for a source file's hole, which counts as fed data. Either
    // way progress is reported, and a stop seen, after each block.
    int WriteZeros(int64_t count, const std::string& name, bool fed);
    int WriteData(const char* data, size_t size, const std::string& name);
    int WriteFailure(const std::string& name, int callErrno);

    CEntryWriter& m_writer;
    int m_rootFd;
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
};

int CArchiveWriter::WriteFailure(const std::string& name, int callErrno)
{
    if (m_progress.Stopped())
        return Cancelled(m_report, name);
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

int CArchiveWriter::WriteSourceEntry(const CSourceEntry& source, bool single)
{
    if (!m_progress.Report(source.m_strPath, m_nFed))
        return Cancelled(m_report, source.m_strPath);
    CEntry entry(archive_entry_new());
    if (!entry) {
        m_report.Error(source.m_strPath, ErrnoText(ENOMEM));
        return TSARC_E_NOMEMORY;
    }
    std::string shown = source.m_strPath;
    CFileDescriptor file;
    bool sparse = false;
    if (S_ISREG(source.m_stat.st_mode)) {
        // Opened before the header is made, so the header tells what is read.
        file.Reset(openat(m_rootFd, source.m_strPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
        struct stat st;
        if (!file.IsOpen() || fstat(file.Get(), &st) != 0) {
            m_report.Error(source.m_strPath, "cannot open: " + ErrnoText(errno));
            return TSARC_E_SOURCE;
        }
        if (!S_ISREG(st.st_mode)) {
            m_report.Error(source.m_strPath, "replaced by something else while it was archived");
            return TSARC_E_SOURCE;
        }
        posix_fadvise(file.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
        archive_entry_copy_stat(entry.get(), &st);
        sparse = st.st_size > static_cast<off_t>(st.st_blocks) * 512;
    } else {
        archive_entry_copy_stat(entry.get(), &source.m_stat);
        archive_entry_set_size(entry.get(), 0);
        if (S_ISLNK(source.m_stat.st_mode))
            archive_entry_copy_symlink(entry.get(), source.m_strLinkTarget.c_str());
        if (S_ISDIR(source.m_stat.st_mode))
            shown += '/';
    }
    const size_t slash = source.m_strPath.rfind('/');
    archive_entry_copy_pathname(entry.get(), single && slash != std::string::npos
                                                 ? source.m_strPath.c_str() + slash + 1
                                                 : source.m_strPath.c_str());

    struct archive_entry* toWrite = entry.get();
    if (m_resolver && file.IsOpen() && archive_entry_nlink(toWrite) > 1) {
        // With tar's strategy an entry is never held back: a second name of the same file
        // comes back as a link to the first, without data.
        struct archive_entry* spare = nullptr;
        archive_entry_linkify(m_resolver.get(), &toWrite, &spare);
    }
    if (const int code = WriteHeader(toWrite, source.m_strPath))
        return code;
    if (file.IsOpen() && archive_entry_size(toWrite) > 0)
        if (const int code = WriteFileData(file.Get(), source.m_strPath, archive_entry_size(entry.get()), sparse))
            return code;
    m_report.Entry('a', shown);
    ++m_nAdded;
    return TSARC_OK;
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
    int64_t position = 0;
    for (;;) {
        const void* block;
        size_t size;
        int64_t offset;
        bool end;
        if (const int code = reader.ReadData(block, size, offset, end, m_report))
            return code;
        if (end)
            break;
        // A sparse entry comes in blocks with holes between them; the archive gets zeros.
        if (offset > position) {
            if (const int code = WriteZeros(offset - position, name, false))
                return code;
            position = offset;
        }
        if (const int code = WriteData(static_cast<const char*>(block), size, name))
            return code;
        position += static_cast<int64_t>(size);
        if (!m_progress.Report(name, reader.Consumed()))
            return Cancelled(m_report, name);
    }
    m_report.Entry('k', name);
    ++m_nKept;
    return TSARC_OK;
}

} // namespace

int RunCreate(const CCommand& command, CReport& report, CProgress& progress)
{
    const std::string& archivePath = command.m_strArchive;
    const std::string failed = "Nothing was written to \"" + archivePath + "\"";
    auto fail = [&](int code) {
        report.Summary(failed);
        return code;
    };

    const CWriteFormat* format = nullptr;
    if (!command.m_strFormat.empty()) {
        format = FindWriteFormatByName(command.m_strFormat);
        if (!format) {
            report.Error("", "unknown format \"" + command.m_strFormat + "\"");
            return fail(TSARC_E_CMDLINE);
        }
    } else {
        const size_t slash = archivePath.rfind('/');
        format = FindWriteFormat(slash == std::string::npos ? archivePath : archivePath.substr(slash + 1));
        if (!format) {
            report.Error(archivePath, "the name ends in no format this library writes");
            return fail(TSARC_E_FORMAT);
        }
    }
    CNameDecoder decoder;
    if (!decoder.Open(command.m_strCharset)) {
        report.Error("", "unknown character set \"" + command.m_strCharset + "\"");
        return fail(TSARC_E_CMDLINE);
    }

    CFileDescriptor root(open(command.m_strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.IsOpen()) {
        report.Error(command.m_strFolder, "cannot open the folder: " + ErrnoText(errno));
        return fail(TSARC_E_SOURCE);
    }

    std::vector<CFileId> skip;
    struct stat existing;
    const bool exists = stat(archivePath.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    if (exists)
        skip.push_back({existing.st_dev, existing.st_ino});
    CDestinationFile destination;
    if (const int error = destination.Create(archivePath)) {
        report.Error(archivePath, "cannot create the archive: " + ErrnoText(error));
        return fail(TSARC_E_WRITE);
    }
    skip.push_back({destination.Device(), destination.Inode()});

    std::vector<CSourceEntry> sources;
    std::string failedPath;
    if (const int error = ListSourceTree(root.Get(), CPatternSet(command.m_arrPatterns), skip, sources,
                                         report, failedPath)) {
        report.Error(failedPath, "cannot read: " + ErrnoText(error));
        return fail(TSARC_E_SOURCE);
    }

    // u keeps the old entries; an old single compressed file holds no entries to keep.
    std::unique_ptr<CArchiveReader> old;
    if (command.m_cAction == 'u' && exists) {
        old = std::make_unique<CArchiveReader>(decoder);
        if (const int code = old->Open(archivePath, report))
            return fail(code);
        if (old->IsSingleCompressedFile())
            old.reset();
    }
    const bool single = format->m_bMayBeSingleFile && !old && sources.size() == 1
        && S_ISREG(sources[0].m_stat.st_mode);

    // The data to come, for the progress and for writers that share it out among threads:
    // the files' sizes, and for u the old archive's, whose entries' sizes are known only as
    // they are read.
    uint64_t total = old ? old->Size() : 0;
    for (const CSourceEntry& source : sources) {
        if (S_ISREG(source.m_stat.st_mode))
            total += static_cast<uint64_t>(source.m_stat.st_size);
    }
    // The check reads back what was written: the files' data again.
    progress.SetTotal(command.m_bCheck ? total * 2 : total);
    const CWriteOptions options{command.m_bLevelSet, command.m_nLevel, command.m_nThreads, total};
    std::unique_ptr<CEntryWriter> output;
    if (const int code = OpenEntryWriter(*format, single, options, destination.Fd(), archivePath, progress, output, report))
        return fail(code);

    CArchiveWriter writer(*output, root.Get(), report, progress);
    CExpectedEntries expected;
    if (command.m_bCheck)
        writer.RecordInto(&expected);
    if (format->m_nFormat == ARCHIVE_FORMAT_TAR && !single)
        writer.KeepHardLinks();
    if (format->m_nFormat == ARCHIVE_FORMAT_CPIO)
        writer.RenumberInodes();
    int code = TSARC_OK;
    if (old) {
        std::unordered_set<std::string> replaced;
        for (const CSourceEntry& source : sources)
            replaced.insert(source.m_strPath);
        while (!code && old->Entry()) {
            if (!replaced.count(NormalizeEntryName(old->Name())))
                code = writer.CopyKeptEntry(*old);
            if (!code)
                code = old->Next(report);
        }
        if (!code)
            code = old->Finish(report);
        writer.SetFedBase(old->Size());
    }
    for (size_t i = 0; !code && i < sources.size(); ++i)
        code = writer.WriteSourceEntry(sources[i], single);

    errno = 0;
    if (!code && output->Close() != ARCHIVE_OK) {
        if (progress.Stopped()) {
            code = Cancelled(report, archivePath);
        } else {
            report.Error(archivePath, output->FailureText("cannot write the archive", errno));
            code = output->ErrorNumber() == ENOMEM ? TSARC_E_NOMEMORY : TSARC_E_WRITE;
        }
    }
    if (code) {
        // Nothing more may reach the file, not even the trailer a close would write.
        output->Fail();
        return fail(code);
    }
    if (command.m_bCheck) {
        // The compressors' memory goes before the reading back takes its own.
        output.reset();
        const uint64_t done = std::max(writer.Fed(), total);
        progress.SetTotal(done + expected.DataBytes());
        if (const int check = CheckArchive(destination.Fd(), {format->m_nFormat, format->m_nFilter, single, options.m_nThreads},
                                           expected, done, report, progress))
            return fail(check);
    }
    if (const int error = destination.Commit()) {
        report.Error(archivePath, "cannot put the archive in place: " + ErrnoText(error));
        return fail(TSARC_E_WRITE);
    }

    const std::string kind = single ? std::string(format->m_pszName) + ", a single compressed file"
                                    : std::string(format->m_pszName);
    std::string summary = (old ? "Updated \"" : "Created \"") + archivePath + "\" (" + kind + "): "
        + std::to_string(writer.Added()) + " entries added";
    if (old)
        summary += ", " + std::to_string(writer.Kept()) + " kept";
    report.Summary(summary);
    return TSARC_OK;
}

} // namespace tsarc
