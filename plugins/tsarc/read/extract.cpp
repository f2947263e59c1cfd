#include "plugins/tsarc/read/extract.h"

#include "plugins/tsarc/cmdline.h"
#include "plugins/tsarc/names.h"
#include "plugins/tsarc/patterns.h"
#include "plugins/tsarc/progress.h"
#include "plugins/tsarc/read/extractedentries.h"
#include "plugins/tsarc/read/reader.h"
#include "plugins/tsarc/report.h"
#include "plugins/tsarc/tsarc.h"

#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <unordered_set>

namespace tsarc {

namespace {

constexpr int kExtractFlags = ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM
    | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT
    | ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS;

// libarchive judges names for "..", absolute paths and links relative to the working
// directory. Extracting from inside the folder keeps the folder's own path out of that
// judgement: it may well lie under a link (/tmp often does).
class CWorkingDirectory
{
public:
    CWorkingDirectory() = default;
    ~CWorkingDirectory()
    {
        if (m_bEntered && fchdir(m_saved.Get()) != 0) {
            // Nothing is left to do: the call's result already stands.
        }
    }
    CWorkingDirectory(const CWorkingDirectory&) = delete;
    CWorkingDirectory& operator=(const CWorkingDirectory&) = delete;

    int Enter(int folderFd)
    {
        m_saved.Reset(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!m_saved.IsOpen())
            return errno;
        if (fchdir(folderFd) != 0)
            return errno;
        m_bEntered = true;
        return 0;
    }

private:
    CFileDescriptor m_saved;
    bool m_bEntered = false;
};

int MakeFolders(const std::string& path)
{
    for (size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (!part.empty() && mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
            return errno;
        if (slash == std::string::npos)
            break;
    }
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// True when a folder on the way to `name` (relative to the working directory) is a link.
bool PassesThroughLink(const std::string& name)
{
    for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
        struct stat st;
        if (lstat(name.substr(0, slash).c_str(), &st) != 0)
            return false;
        if (S_ISLNK(st.st_mode))
            return true;
    }
    return false;
}

bool IsUnsafe(struct archive_entry* entry)
{
    const std::string name = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
    if (LeavesFolder(name) || PassesThroughLink(name))
        return true;
    const char* hardlink = archive_entry_hardlink(entry);
    return hardlink && (LeavesFolder(hardlink) || PassesThroughLink(hardlink));
}

int WriteFailure(struct archive* disk, const std::string& name, int callErrno, CReport& report)
{
    report.Error(name, ArchiveFailureText(disk, "cannot write", callErrno));
    return archive_errno(disk) == ENOMEM ? TSARC_E_NOMEMORY : TSARC_E_WRITE;
}

// `dataEnd`: where the data written ends.
int CopyData(CArchiveReader& reader, struct archive* disk, const std::string& name, CReport& report,
             CProgress& progress, int64_t& dataEnd)
{
    return reader.ReadEachBlock(report, [&](const void* block, size_t size, int64_t offset) {
        errno = 0;
        const la_ssize_t written = archive_write_data_block(disk, block, size, offset);
        const int error = errno;
        // libarchive reports a failed write() (a full disk) and data past the entry's size
        // only as warnings, and gives the file its size through a hole: every block must
        // land whole.
        if (written != ARCHIVE_OK)
            return WriteFailure(disk, name, error, report);
        dataEnd = std::max<int64_t>(dataEnd, offset + static_cast<int64_t>(size));
        if (!progress.Report(name, reader.Consumed()))
            return Cancelled(report, name);
        return TSARC_OK;
    });
}

// What an entry is when it is one that extraction leaves out; null otherwise.
const char* LeftOutKind(struct archive_entry* entry, const std::unordered_set<std::string>& leftOut)
{
    if (const char* kind = SpecialFileKind(archive_entry_filetype(entry)))
        return kind;
    const char* hardlink = archive_entry_hardlink(entry);
    if (hardlink && leftOut.count(NormalizeEntryName(hardlink)))
        return "a hard link to an entry that was left out";
    return nullptr;
}

// A file whose writing failed must not pass for a whole one.
void RemovePartialFile(struct archive_entry* entry, const std::string& name)
{
    struct stat st;
    if (archive_entry_filetype(entry) == AE_IFREG && !archive_entry_hardlink(entry)
        && lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        unlink(name.c_str());
}

int ExtractEntry(CArchiveReader& reader, struct archive* disk, const CPatternSet& patterns,
                 const std::string& singleName, std::unordered_set<std::string>& leftOut,
                 CExtractedEntries& extracted, CReport& report, CProgress& progress)
{
    struct archive_entry* entry = reader.Entry();
    std::string name = reader.Name();
    if (reader.IsSingleCompressedFile()) {
        name = singleName;
        archive_entry_copy_pathname(entry, name.c_str());
    }
    if (!progress.Report(name, reader.Consumed()))
        return Cancelled(report, name);
    if (!patterns.Selects(NormalizeEntryName(name)))
        return TSARC_OK;
    if (archive_entry_is_encrypted(entry)) {
        report.Error(name, "the entry is encrypted; this library takes no passwords");
        return TSARC_E_ENCRYPTED;
    }
    if (const char* kind = LeftOutKind(entry, leftOut)) {
        report.Warning(name, std::string(kind) + ": not extracted");
        leftOut.insert(NormalizeEntryName(name));
        return TSARC_OK;
    }

    // The folder extraction goes into is the caller's, not the archive's: an ISO image's
    // root (read-only as libarchive writes it) would otherwise close it to its own user,
    // and whatever the caller puts in it next would fail.
    if (NormalizeEntryName(name).empty() && archive_entry_filetype(entry) == AE_IFDIR) {
        report.Entry('x', name);
        extracted.Add(entry, name, 0, report);
        return TSARC_OK;
    }

    // The disk would extend the file to its size through a hole.
    if (reader.SizeMayOverstate())
        archive_entry_unset_size(entry);
    // Any warning from the disk side is a failure: what it warns of (a time or mode that
    // could not be set, data that did not fit) leaves the folder unlike the archive.
    errno = 0;
    int rc = archive_write_header(disk, entry);
    int error = errno;
    if (rc != ARCHIVE_OK) {
        if (rc < ARCHIVE_WARN && IsUnsafe(entry)) {
            report.Error(name, ArchiveFailureText(disk, "refused", error));
            return TSARC_E_UNSAFE;
        }
        RemovePartialFile(entry, name);
        return WriteFailure(disk, name, error, report);
    }

    int64_t dataEnd = 0;
    if (archive_entry_size(entry) > 0 || !archive_entry_size_is_set(entry)) {
        if (const int code = CopyData(reader, disk, name, report, progress, dataEnd)) {
            RemovePartialFile(entry, name);
            return code;
        }
    }
    errno = 0;
    rc = archive_write_finish_entry(disk);
    error = errno;
    if (rc != ARCHIVE_OK) {
        RemovePartialFile(entry, name);
        return WriteFailure(disk, name, error, report);
    }
    report.Entry('x', name);
    extracted.Add(entry, name, dataEnd, report);
    return TSARC_OK;
}

} // namespace

int RunExtract(const CCommand& command, CReport& report, CProgress& progress)
{
    const std::string failed = "Nothing was extracted from \"" + command.m_strArchive + "\"";
    CNameDecoder decoder;
    CArchiveReader reader(decoder);
    if (const int code = OpenCommandArchive(command, decoder, reader, report)) {
        report.Summary(failed);
        return code;
    }
    const CPatternSet patterns(command.m_arrPatterns);

    const std::string& folder = command.m_strFolder;
    if (const int error = MakeFolders(folder)) {
        report.Error(folder, "cannot create the folder: " + ErrnoText(error));
        report.Summary(failed);
        return TSARC_E_WRITE;
    }
    CFileDescriptor folderFd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    CWorkingDirectory workingDirectory;
    const int error = folderFd.IsOpen() ? workingDirectory.Enter(folderFd.Get()) : errno;
    if (error) {
        report.Error(folder, "cannot enter the folder: " + ErrnoText(error));
        report.Summary(failed);
        return TSARC_E_WRITE;
    }

    CWriteArchive disk(archive_write_disk_new());
    if (!disk) {
        report.Error("", ErrnoText(ENOMEM));
        return TSARC_E_NOMEMORY;
    }
    archive_write_disk_set_options(disk.get(), kExtractFlags);

    progress.SetTotal(reader.Size());
    const std::string singleName = SingleFileName(command.m_strArchive);
    std::unordered_set<std::string> leftOut;
    CExtractedEntries extracted;
    int code = TSARC_OK;
    while (reader.Entry()) {
        code = ExtractEntry(reader, disk.get(), patterns, singleName, leftOut, extracted, report, progress);
        if (code)
            break;
        code = reader.Next(report);
        if (code)
            break;
    }
    if (!code)
        code = reader.Finish(report);
    // Closing sets the times and modes of folders, which had to wait for their content.
    errno = 0;
    if (archive_write_close(disk.get()) != ARCHIVE_OK && !code)
        code = WriteFailure(disk.get(), folder, errno, report);
    if (!code && !extracted.Check(report))
        code = TSARC_E_WRITE;

    const std::string count = std::to_string(report.EntryCount());
    if (code)
        report.Summary("Extraction from \"" + command.m_strArchive + "\" "
                       + (code == TSARC_E_CANCELLED ? "stopped" : "failed") + " after " + count + " entries");
    else
        report.Summary("Extracted " + count + " entries from \"" + command.m_strArchive + "\" ("
                       + reader.FormatName() + ")");
    return code;
}

} // namespace tsarc
