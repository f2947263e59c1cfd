/*
 * Builds an archive from the files found under a folder, or updates an existing one. An update
 * first copies the old entries that no source replaces, then both commands append every listed
 * source in list order. Until the writer is opened, failures after a successful start leave
 * through the archive's Fail; later ones travel in one code that stops both copy loops and is
 * handed to Finish.
 */
#include "plugins/tsarc/write/create.h"

#include "plugins/tsarc/cmdline.h"
#include "plugins/tsarc/handles.h"
#include "plugins/tsarc/names.h"
#include "plugins/tsarc/patterns.h"
#include "plugins/tsarc/read/reader.h"
#include "plugins/tsarc/report.h"
#include "plugins/tsarc/tsarc.h"
#include "plugins/tsarc/write/archivewriter.h"
#include "plugins/tsarc/write/newarchive.h"
#include "plugins/tsarc/write/sourcetree.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <unordered_set>

namespace tsarc {

int RunCreate(const CCommand& command, CReport& report, CProgress& progress)
{
    const std::string& archivePath = command.m_strArchive;
    CNewArchive archive(command, report, progress);
    if (const int code = archive.Begin())
        return code;
    CNameDecoder decoder;
    if (!decoder.Open(command.m_strCharset)) {
        report.Error("", "unknown character set \"" + command.m_strCharset + "\"");
        return archive.Fail(TSARC_E_CMDLINE);
    }

    CFileDescriptor root(open(command.m_strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.IsOpen()) {
        report.Error(command.m_strFolder, "cannot open the folder: " + ErrnoText(errno));
        return archive.Fail(TSARC_E_SOURCE);
    }
    std::vector<CSourceEntry> sources;
    std::string failedPath;
    if (const int error = ListSourceTree(root.Get(), CPatternSet(command.m_arrPatterns), archive.Skip(), sources,
                                         report, failedPath)) {
        report.Error(failedPath, "cannot read: " + ErrnoText(error));
        return archive.Fail(TSARC_E_SOURCE);
    }

    // u keeps the old entries; an old single compressed file holds no entries to keep.
    std::unique_ptr<CArchiveReader> old;
    // From here on, a null `old` means there is nothing to carry over: the action is not u, no
    // archive exists yet, or it held one compressed file.
    if (command.m_cAction == 'u' && archive.Exists()) {
        old = std::make_unique<CArchiveReader>(decoder);
        if (const int code = old->Open(archivePath, report))
            return archive.Fail(code);
        if (old->IsSingleCompressedFile())
            old.reset();
    }
    // Exactly one regular file qualifies; a lone folder or link does not, nor does an update that
    // carries old entries.
    const bool single = archive.Format().m_bMayBeSingleFile && !old && sources.size() == 1
        && S_ISREG(sources[0].m_stat.st_mode);

    // The data to come, for the progress and for writers that share it out among threads:
    // the files' sizes, and for u the old archive's, whose entries' sizes are known only as
    // they are read.
    uint64_t total = old ? old->Size() : 0;
    // With an old archive of 1000 bytes and files of 300 and 200, the total is 1500; folders and
    // links add nothing.
    for (const CSourceEntry& source : sources) {
        if (S_ISREG(source.m_stat.st_mode))
            total += static_cast<uint64_t>(source.m_stat.st_size);
    }
    if (const int code = archive.OpenWriter(single, total))
        return code;

    CArchiveWriter& writer = archive.Writer();
    int code = TSARC_OK;
    if (old) {
        std::unordered_set<std::string> replaced;
        for (const CSourceEntry& source : sources)
            replaced.insert(source.m_strPath);
        while (!code && old->Entry()) {
            // Old names are normalized before the lookup so they can match source paths. A match
            // is skipped here, as its new version is written below.
            if (!replaced.count(NormalizeEntryName(old->Name())))
                code = writer.CopyKeptEntry(*old);
            // Skipped entries must advance the reader too, or the loop would never end.
            if (!code)
                code = old->Next(report);
        }
        if (!code)
            code = old->Finish(report);
        // The files' count resumes where the old archive's ends: at 1000 in the example above.
        writer.SetFedBase(old->Size());
    }
    for (size_t i = 0; !code && i < sources.size(); ++i)
        code = writer.WriteSourceEntry(root.Get(), sources[i], single);
    // Finish also runs after a failed copy, and the summary is reported only when it returns 0.
    if (const int finished = archive.Finish(code))
        return finished;

    std::string summary = (old ? "Updated \"" : "Created \"") + archivePath + "\" (" + archive.Kind()
        + "): " + std::to_string(writer.Added()) + " entries added";
    if (old)
        summary += ", " + std::to_string(writer.Kept()) + " kept";
    report.Summary(summary);
    return TSARC_OK;
}

} // namespace tsarc
