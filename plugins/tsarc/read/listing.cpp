/*
 * Lists an archive by walking its headers and passing each selected entry to a callback, without
 * reading file data itself. The reader starts on the first entry, and one status code steers the
 * loop: any non-zero value stops it, skips the closing check and becomes the result. The callback
 * may already have received entries when a later one fails, so only the return code tells whether
 * the list is complete.
 */
#include "plugins/tsarc/read/listing.h"

#include "plugins/tsarc/cmdline.h"
#include "plugins/tsarc/names.h"
#include "plugins/tsarc/patterns.h"
#include "plugins/tsarc/progress.h"
#include "plugins/tsarc/read/reader.h"
#include "plugins/tsarc/report.h"
#include "plugins/tsarc/tsarc.h"

#include <archive_entry.h>

namespace tsarc {

namespace {

uint32_t KindOf(unsigned int type)
{
    switch (type) {
    case AE_IFDIR:
        return ARCHIVER_KIND_FOLDER;
    case AE_IFLNK:
        return ARCHIVER_KIND_LINK;
    default:
        return ARCHIVER_KIND_FILE;
    }
}

} // namespace

int RunList(const CCommand& command, ArchiverListEntryFn entry, void* context, CReport& report, CProgress& progress)
{
    const std::string failed = "Nothing was listed of \"" + command.m_strArchive + "\"";
    CNameDecoder decoder;
    CArchiveReader reader(decoder);
    if (const int code = OpenCommandArchive(command, decoder, reader, report)) {
        report.Summary(failed);
        return code;
    }
    const CPatternSet patterns(command.m_arrPatterns);
    progress.SetTotal(reader.Size());
    const std::string singleName = SingleFileName(command.m_strArchive);
    uint64_t listed = 0;
    int code = TSARC_OK;
    while (!code && reader.Entry()) {
        struct archive_entry* header = reader.Entry();
        // A single compressed file takes its name from the archive's own file name.
        const std::string name = reader.IsSingleCompressedFile() ? singleName : reader.Name();
        const std::string path = NormalizeEntryName(name);
        const char* hardlink = archive_entry_hardlink(header);
        if (!progress.Report(name, reader.Consumed())) {
            code = Cancelled(report, name);
        } else if (LeavesFolder(name) || (hardlink && LeavesFolder(hardlink))) {
            report.Error(name, "refused: the entry would leave the folder");
            code = TSARC_E_UNSAFE;
        } else if (!path.empty() && patterns.Selects(path) && !SpecialFileKind(archive_entry_filetype(header))) {
            const unsigned int type = ExtractedFileType(archive_entry_filetype(header));
            // Only regular files have a size here; folders and links give 0, and a file whose
            // header states none gives ARCHIVER_SIZE_UNKNOWN.
            const uint64_t size = type != AE_IFREG ? 0
                : archive_entry_size_is_set(header) ? static_cast<uint64_t>(archive_entry_size(header))
                                                    : ARCHIVER_SIZE_UNKNOWN;
            // A non-zero result from the callback ends the listing as a cancellation.
            if (entry(context, path.c_str(), size, KindOf(type)) != 0) {
                code = Cancelled(report, name);
            } else {
                ++listed;
            }
        }
        if (!code)
            code = reader.Next(report);
    }
    // Runs only after the last entry was passed without failure, and can still turn the listing
    // into a failed one.
    if (!code)
        code = reader.Finish(report);
    if (code) {
        report.Summary(failed);
        return code;
    }
    report.Summary("Listed " + std::to_string(listed) + " entries of \"" + command.m_strArchive + "\" ("
                   + reader.FormatName() + ")");
    return TSARC_OK;
}

} // namespace tsarc
