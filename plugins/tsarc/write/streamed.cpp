/*
 * Builds a new archive straight from a list of source archives and plain files, in two passes.
 * CPlanner reads the headers of each source and records in a CStreamPlan which entry holds each
 * name; CFeeder then opens the sources again and writes the entries that hold their names. The
 * passes meet through the pair of source index and entry ordinal, so both must count entries alike
 * and judge names through See. The new archive is begun after the plan is complete, which is why a
 * declined plan leaves nothing written. RunRepack drives both passes and keeps `failed` pointing
 * at a source, or at the source count for the new archive.
 */
#include "plugins/tsarc/write/streamed.h"

#include "plugins/tsarc/cmdline.h"
#include "plugins/tsarc/names.h"
#include "plugins/tsarc/patterns.h"
#include "plugins/tsarc/progress.h"
#include "plugins/tsarc/read/reader.h"
#include "plugins/tsarc/report.h"
#include "plugins/tsarc/tsarc.h"
#include "plugins/tsarc/write/archivewriter.h"
#include "plugins/tsarc/write/newarchive.h"
#include "plugins/tsarc/write/streamplan.h"

#include <archive_entry.h>
#include <sys/stat.h>
#include <time.h>
#include <cstdio>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace tsarc {

namespace {

// Ties a libarchive entry to a unique_ptr, so the early returns while a header is filled or
// written leak nothing.
struct CEntryFree
{
    void operator()(struct archive_entry* e) const { archive_entry_free(e); }
};
using CEntry = std::unique_ptr<struct archive_entry, CEntryFree>;

// Either an archive or a plain file, as m_bArchive tells: an archive leaves the path and name
// empty, a plain file leaves the command at its defaults.
struct CSource
{
    CCommand m_command;    // an archive: its x command
    bool m_bArchive = false;
    std::string m_strPath; // a plain file
    // The name a plain file takes in the new archive; the planner declines one that is not a
    // single path component.
    std::string m_strName;
};

// The process's file mode mask, which extraction makes folders with. Read where the
// system tells it: setting it to learn it would let another thread create a file with
// the wrong mask meanwhile.
mode_t CurrentUmask()
{
    // The "e" closes the file on exec, so a process started by another thread meanwhile does not
    // inherit it.
    if (FILE* status = fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned int mask = 0;
        bool found = false;
        // The mask is printed in octal, hence %o: a line telling 0022 gives 18, which is 022.
        // Lines without the prefix make sscanf return 0 and the search goes on.
        while (!found && fgets(line, sizeof line, status))
            found = sscanf(line, "Umask: %o", &mask) == 1;
        fclose(status);
        if (found)
            return static_cast<mode_t>(mask);
    }
    // Without a usable status line, umask can only tell the old mask by setting a new one, so the
    // second call puts the old one back at once.
    const mode_t mask = umask(022);
    umask(mask);
    return mask;
}

// One header of a source archive as extraction sees it.
struct CSeen
{
    std::string m_strShown;  // the name as extraction reports it
    std::string m_strPath;   // normalized; empty: extraction makes nothing of it
    // Set when extraction would not make a file of this type, and m_strPath is then empty. It
    // stays null for names that are merely not selected.
    const char* m_pszLeftOut = nullptr;
};

// Judges the reader's current header by name, patterns and type. Planning and feeding both call
// it, so an entry gets the same path in both passes; a difference between them would make Wins
// miss the entry.
CSeen See(const CSource& source, CArchiveReader& reader, const CPatternSet& patterns)
{
    CSeen seen;
    // A single compressed file takes its name from the archive's own file name, not from the
    // header.
    seen.m_strShown = reader.IsSingleCompressedFile() ? SingleFileName(source.m_command.m_strArchive) : reader.Name();
    const std::string path = NormalizeEntryName(seen.m_strShown);
    // Returns before the type is looked at, so a device or socket the patterns do not select
    // causes no warning.
    if (path.empty() || !patterns.Selects(path))
        return seen;
    seen.m_pszLeftOut = SpecialFileKind(archive_entry_filetype(reader.Entry()));
    if (!seen.m_pszLeftOut)
        seen.m_strPath = path;
    return seen;
}

// Reads every source's headers into the plan. TSARC_OK, ARCHIVER_REPACK_DECLINED with the
// reason reported as a warning, or a failure of source `failed`.
class CPlanner
{
public:
    CPlanner(CStreamPlan& plan, CReport& report, CProgress& progress) : m_plan(plan), m_report(report), m_progress(progress) {}

    // The sources' archives read for the plan, for the progress that goes on from there.
    uint64_t ArchivesRead() const { return m_nRead; }

    // Stops at the first nonzero code, with `failed` left at the source that gave it. The order of
    // the list matters: a later source replaces names of an earlier one.
    int Plan(const std::vector<CSource>& sources, uint32_t& failed)
    {
        for (uint32_t i = 0; i < sources.size(); ++i) {
            failed = i;
            const int code = sources[i].m_bArchive ? PlanArchive(sources[i], i) : PlanPlainFile(sources[i], i);
            if (code)
                return code;
        }
        return TSARC_OK;
    }

private:
    // Reports a warning, not an error, since the same job can still be done through a folder.
    int Decline(const std::string& name, const std::string& reason)
    {
        m_report.Warning(name, reason + ": the sources go through a folder");
        return ARCHIVER_REPACK_DECLINED;
    }

    // Turns the plan's verdict into a result code. An unsafe path is an error that ends the job,
    // while a declined one only rules out streaming.
    int Place(const std::string& shown, const std::string& path, uint32_t source, uint64_t ordinal, mode_t type,
              uint64_t size)
    {
        std::string reason;
        switch (m_plan.Place(path, source, ordinal, type, size, reason)) {
        case CStreamPlan::EPlaced::Placed:
            return TSARC_OK;
        case CStreamPlan::EPlaced::Unsafe:
            m_report.Error(shown, reason);
            return TSARC_E_UNSAFE;
        case CStreamPlan::EPlaced::Declined:
            break;
        }
        return Decline(shown, reason);
    }

    int PlanArchive(const CSource& source, uint32_t index)
    {
        // Declared before the reader that is built on it, so it is destroyed after it.
        CNameDecoder decoder;
        CArchiveReader reader(decoder);
        if (const int code = OpenCommandArchive(source.m_command, decoder, reader, m_report))
            return code;
        const CPatternSet patterns(source.m_command.m_arrPatterns);
        // Counts every header, also those not selected, because the feeder counts the same way.
        // With three headers of which the second is not selected, the third is ordinal 2 in both
        // passes.
        for (uint64_t ordinal = 0; reader.Entry(); ++ordinal) {
            struct archive_entry* header = reader.Entry();
            const CSeen seen = See(source, reader, patterns);
            // m_nRead covers the archives already finished: with 100 bytes behind it and 30
            // consumed of the current archive, 130 is reported.
            if (!m_progress.Report(seen.m_strShown, m_nRead + reader.Consumed()))
                return Cancelled(m_report, seen.m_strShown);
            const char* hardlink = archive_entry_hardlink(header);
            // Stands outside the selection test below, so even an entry the patterns leave out
            // refuses the whole job when its name or hard link target leads outside.
            if (LeavesFolder(seen.m_strShown) || (hardlink && LeavesFolder(hardlink))) {
                m_report.Error(seen.m_strShown, "refused: the entry would leave the folder");
                return TSARC_E_UNSAFE;
            }
            if (!seen.m_strPath.empty()) {
                // Asked only for selected entries: an encrypted entry that nobody wants does not
                // stop the job.
                if (archive_entry_is_encrypted(header)) {
                    m_report.Error(seen.m_strShown, "the entry is encrypted; this library takes no passwords");
                    return TSARC_E_ENCRYPTED;
                }
                // WriteEntry maps the type the same way, so the type planned is the type written.
                const mode_t type = ExtractedFileType(archive_entry_filetype(header));
                if (hardlink)
                    return Decline(seen.m_strShown, "a hard link");
                // Declining here also means that the permissions WriteEntry copies from a header
                // never carry these bits.
                if (archive_entry_perm(header) & (S_ISUID | S_ISGID))
                    return Decline(seen.m_strShown, "a set-user or set-group ID bit");
                uint64_t size = static_cast<uint64_t>(archive_entry_size(header));
                // The new header must tell the size before the data: where the old one
                // does not tell it for sure (a single compressed file), the data is read
                // for it now.
                if (type == AE_IFREG && (!archive_entry_size_is_set(header) || reader.SizeMayOverstate()))
                    if (const int code = MeasureData(reader, seen.m_strShown, size))
                        return code;
                // Comes after the size is settled, since the plan stores it and WriteEntry later
                // puts it in the new header.
                if (const int code = Place(seen.m_strShown, seen.m_strPath, index, ordinal, type, size))
                    return code;
            }
            if (const int code = reader.Next(m_report))
                return code;
        }
        // Added only when the archive has been read to its end; until then Consumed stands for it
        // in the progress.
        m_nRead += reader.Size();
        return TSARC_OK;
    }

    // Finds the size by reading the data through. This uses up the entry's data, which does no
    // harm as the feeder opens the archive anew.
    int MeasureData(CArchiveReader& reader, const std::string& name, uint64_t& size)
    {
        size = 0;
        return reader.ReadEachBlock(m_report, [&](const void*, size_t length, int64_t offset) {
            // Takes the end of the furthest block instead of a sum, so gaps between blocks count:
            // 100 bytes at offset 0 and 50 at 4096 give 4146. An entry without blocks gives 0.
            size = std::max(size, static_cast<uint64_t>(offset) + length);
            if (!m_progress.Report(name, m_nRead + reader.Consumed()))
                return Cancelled(m_report, name);
            return TSARC_OK;
        });
    }

    int PlanPlainFile(const CSource& source, uint32_t index)
    {
        struct stat st;
        // stat follows symbolic links, so a link to a regular file is accepted and counts with its
        // target's size.
        if (stat(source.m_strPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return Decline(source.m_strPath, "not a regular file that can be read");
        // The name goes into the plan as it stands, without NormalizeEntryName, so anything but
        // one plain component is turned away here. It also means a plain file never needs a folder
        // made for it.
        if (source.m_strName.empty() || source.m_strName.find('/') != std::string::npos || source.m_strName == "."
            || source.m_strName == "..")
            return Decline(source.m_strName, "not a file name");
        // A plain file is the one entry of its source, ordinal 0, which is what FeedPlainFile asks
        // Wins about.
        return Place(source.m_strName, source.m_strName, index, 0, AE_IFREG, static_cast<uint64_t>(st.st_size));
    }

    CStreamPlan& m_plan;
    CReport& m_report;
    CProgress& m_progress;
    // Sizes of the archives planned so far; plain files add nothing, as their data is not read for
    // the plan.
    uint64_t m_nRead = 0;
};

// Feeds the planned entries to the new archive, each source read again in turn.
class CFeeder
{
public:
    CFeeder(const CStreamPlan& plan, CArchiveWriter& writer, CReport& report)
        : m_plan(plan), m_writer(writer), m_report(report), m_nUser(getuid()), m_nGroup(getgid())
    {
        // Read once for the whole job, so made folders and entries without a time of their own all
        // show the same moment.
        clock_gettime(CLOCK_REALTIME, &m_now);
        // With a mask of 022 this gives 0755.
        m_nMadeFolderMode = 0777 & ~CurrentUmask();
    }

    int Feed(const std::vector<CSource>& sources, uint32_t& failed)
    {
        for (uint32_t i = 0; i < sources.size(); ++i) {
            failed = i;
            const int code = sources[i].m_bArchive ? FeedArchive(sources[i], i) : FeedPlainFile(sources[i], i);
            if (code) {
                // Feeding reads a source and writes the archive in one step, so a code alone does
                // not tell whose fault it was. A writing failure or a stop is laid to the new
                // archive, anything else stays with source i.
                if (m_writer.WritingFailed() || code == TSARC_E_CANCELLED)
                    failed = static_cast<uint32_t>(sources.size());
                return code;
            }
        }
        failed = static_cast<uint32_t>(sources.size());
        return TSARC_OK;
    }

private:
    // A fresh header holding what a file extracted from the entry would show: its own
    // name, type, mode, size, link target and times, owned by the user.
    CEntry NewHeader(const std::string& path, mode_t type, mode_t perm)
    {
        // Null when memory runs out; both callers check for it and report through NoMemory.
        CEntry entry(archive_entry_new());
        if (!entry)
            return entry;
        archive_entry_copy_pathname(entry.get(), path.c_str());
        archive_entry_set_filetype(entry.get(), type);
        archive_entry_set_perm(entry.get(), perm);
        // Right for folders and links; WriteEntry sets the real size for regular files.
        archive_entry_set_size(entry.get(), 0);
        archive_entry_set_uid(entry.get(), m_nUser);
        archive_entry_set_gid(entry.get(), m_nGroup);
        archive_entry_set_nlink(entry.get(), 1);
        // Each header gets a number of its own, counted from 1, along with a link count of 1, so
        // no two entries look like names of one file.
        archive_entry_set_ino64(entry.get(), static_cast<int64_t>(++m_nInode));
        archive_entry_set_mtime(entry.get(), m_now.tv_sec, m_now.tv_nsec);
        archive_entry_set_atime(entry.get(), m_now.tv_sec, m_now.tv_nsec);
        archive_entry_set_ctime(entry.get(), m_now.tv_sec, m_now.tv_nsec);
        return entry;
    }

    // Writes the folders the plan made for this entry. The list is in the order of source and
    // ordinal, so one cursor passes through it once, provided this is called for each header in
    // turn. If entry 4 of source 0 is "a/b/c" and neither folder was known, "a" and "a/b" both
    // carry (0, 4) and are written here, top first.
    int WriteMadeFolders(uint32_t source, uint64_t ordinal)
    {
        const std::vector<CStreamPlan::CMadeFolder>& made = m_plan.MadeFolders();
        for (; m_nNextMade < made.size() && made[m_nNextMade].m_nSource == source
               && made[m_nNextMade].m_nOrdinal == ordinal;
             ++m_nNextMade) {
            const std::string& path = made[m_nNextMade].m_strPath;
            // A header that stated the folder later has taken its place in the plan; the folder is
            // then written with that header, and writing it here too would store it twice.
            if (!m_plan.MadeFolderStays(path))
                continue;
            CEntry entry = NewHeader(path, AE_IFDIR, m_nMadeFolderMode);
            if (!entry)
                return NoMemory(path);
            if (const int code = m_writer.WriteEmptyEntry(entry.get(), path + '/'))
                return code;
        }
        return TSARC_OK;
    }

    int NoMemory(const std::string& name)
    {
        m_report.Error(name, ErrnoText(ENOMEM));
        return TSARC_E_NOMEMORY;
    }

    int WriteEntry(CArchiveReader& reader, const CSeen& seen)
    {
        struct archive_entry* header = reader.Entry();
        const mode_t type = ExtractedFileType(archive_entry_filetype(header));
        // Links are made with every permission, whatever the archive says.
        CEntry entry = NewHeader(seen.m_strPath, type, type == AE_IFLNK ? 0777 : archive_entry_perm(header));
        if (!entry)
            return NoMemory(seen.m_strShown);
        // Something was put into this folder by a later source than the one that made it, so it
        // keeps the job's time from NewHeader instead of the header's.
        const bool touched = type == AE_IFDIR && m_plan.Touched(seen.m_strPath);
        if (archive_entry_mtime_is_set(header) && !touched)
            archive_entry_set_mtime(entry.get(), archive_entry_mtime(header), archive_entry_mtime_nsec(header));
        if (archive_entry_atime_is_set(header) && !touched)
            archive_entry_set_atime(entry.get(), archive_entry_atime(header), archive_entry_atime_nsec(header));
        if (type == AE_IFLNK)
            archive_entry_copy_symlink(entry.get(), archive_entry_symlink(header));
        // Taken from the plan, not from the header, because the header may not tell the size and
        // the planner then measured it.
        if (type == AE_IFREG)
            archive_entry_set_size(entry.get(), static_cast<int64_t>(m_plan.SizeOf(seen.m_strPath)));
        return m_writer.CopyReadEntry(reader, entry.get(), type == AE_IFDIR ? seen.m_strPath + '/' : seen.m_strPath);
    }

    int FeedArchive(const CSource& source, uint32_t index)
    {
        CNameDecoder decoder;
        CArchiveReader reader(decoder);
        if (const int code = OpenCommandArchive(source.m_command, decoder, reader, m_report))
            return code;
        const CPatternSet patterns(source.m_command.m_arrPatterns);
        for (uint64_t ordinal = 0; reader.Entry(); ++ordinal) {
            // Runs before the entry is judged, also when the entry itself does not win: a folder
            // made for it stays in the plan and may hold later entries.
            if (const int code = WriteMadeFolders(index, ordinal))
                return code;
            const CSeen seen = See(source, reader, patterns);
            // The planner stays silent about these entries, so each is reported once, and not at
            // all when the plan is declined.
            if (seen.m_pszLeftOut)
                m_report.Warning(seen.m_strShown, std::string(seen.m_pszLeftOut) + ": not extracted");
            // An entry replaced by a later one of the same name is passed over, and Next moves on
            // to the following header.
            if (!seen.m_strPath.empty() && m_plan.Wins(seen.m_strPath, index, ordinal))
                if (const int code = WriteEntry(reader, seen))
                    return code;
            if (const int code = reader.Next(m_report))
                return code;
        }
        return reader.Finish(m_report);
    }

    int FeedPlainFile(const CSource& source, uint32_t index)
    {
        if (!m_plan.Wins(source.m_strName, index, 0))
            return TSARC_OK;
        return m_writer.WritePlainFile(source.m_strPath, source.m_strName);
    }

    const CStreamPlan& m_plan;
    CArchiveWriter& m_writer;
    CReport& m_report;
    uid_t m_nUser;
    gid_t m_nGroup;
    struct timespec m_now;
    mode_t m_nMadeFolderMode;
    // The next made folder to write; it only moves forward, across all sources.
    size_t m_nNextMade = 0;
    uint64_t m_nInode = 0;
};

// The sources as commands; false, with the reason reported, when one cannot be streamed.
bool ReadSources(const ArchiverRepackSource* sources, uint32_t count, std::vector<CSource>& out, CReport& report)
{
    for (uint32_t i = 0; i < count; ++i) {
        CSource source;
        if (sources[i].commandLine) {
            std::string error;
            // A line that parses but asks for another action leaves `error` empty, which is why
            // the message below supplies its own text. Sources are numbered from 1 there, so index
            // 0 is "source 1".
            if (!ParseCommandLine(sources[i].commandLine, source.m_command, error, true)
                || source.m_command.m_cAction != 'x') {
                report.Warning("", "source " + std::to_string(i + 1) + ": "
                                       + (error.empty() ? std::string("not an x command") : error)
                                       + ": the sources go through a folder");
                return false;
            }
            source.m_bArchive = true;
        } else if (sources[i].path && sources[i].name) {
            source.m_strPath = sources[i].path;
            source.m_strName = sources[i].name;
        } else {
            report.Warning("", "source " + std::to_string(i + 1) + " is neither an archive nor a file");
            return false;
        }
        out.push_back(std::move(source));
    }
    return true;
}

} // namespace

int RunRepack(const char* commandLine, const ArchiverRepackSource* sources, uint32_t count, CReport& report,
              CProgress& progress, uint32_t& failed)
{
    // The count itself stands for "no single source", and holds until the planner or feeder names
    // one.
    failed = count;
    CCommand command;
    std::string error;
    if (!ParseCommandLine(commandLine, command, error, true)) {
        report.Warning("", error + ": the sources go through a folder");
        return ARCHIVER_REPACK_DECLINED;
    }
    // The plan has no place for a second selection: every entry a source yields goes in, so the
    // command may not leave any out.
    if (command.m_cAction != 'a' || !CPatternSet(command.m_arrPatterns).SelectsAll()) {
        report.Warning("", "only an a command that takes every file is streamed: the sources go through a folder");
        return ARCHIVER_REPACK_DECLINED;
    }
    std::vector<CSource> list;
    if (!ReadSources(sources, count, list, report))
        return ARCHIVER_REPACK_DECLINED;

    CStreamPlan plan;
    CPlanner planner(plan, report, progress);
    if (const int code = planner.Plan(list, failed)) {
        // A declined job may still succeed through a folder, so no final summary is given for it.
        if (code != ARCHIVER_REPACK_DECLINED)
            report.Summary("Nothing was written to \"" + command.m_strArchive + "\"");
        return code;
    }
    // Planning leaves the index of the last source here, and what can fail next concerns the new
    // archive.
    failed = count;

    CNewArchive archive(command, report, progress);
    if (const int code = archive.Begin())
        return code;
    // Both must agree: the format allows a bare compressed file, and the plan holds one regular
    // file with no folder.
    const bool single = archive.Format().m_bMayBeSingleFile && plan.SingleFile();
    // The plan makes the amount of data known before the first byte is written; the bytes read
    // while planning let the progress go on from there.
    if (const int code = archive.OpenWriter(single, plan.DataBytes(), planner.ArchivesRead()))
        return code;
    CFeeder feeder(plan, archive.Writer(), report);
    const int fed = feeder.Feed(list, failed);
    // Finish gets the feeder's code even after a failure. When feeding went well and finishing did
    // not, the new archive is to blame, not a source.
    if (const int code = archive.Finish(fed)) {
        if (!fed)
            failed = count;
        return code;
    }
    report.Summary("Created \"" + command.m_strArchive + "\" (" + archive.Kind() + "): "
                   + std::to_string(archive.Writer().Added()) + " entries added from " + std::to_string(count)
                   + " sources");
    return TSARC_OK;
}

} // namespace tsarc
