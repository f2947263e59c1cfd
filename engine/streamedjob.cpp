/*
 * Runs a whole job as one Repack call, with no work folder. CanStream decides whether the
 * libraries allow it; RunStreamedJob then turns the sources and the conflict answers into the
 * library's source list, makes the call and translates its result. Both need bound libraries, and
 * the answers must run parallel to the sources, as AskConflicts leaves them.
 */
#include "engine/streamedjob.h"

#include "archivers/arclib.h"
#include "platform/paths.h"
#include "resources/stringtable.h"

#include <QVarLengthArray>

namespace {

const QString kCrLf = QStringLiteral("\r\n");

} // namespace

bool CanStream(const CLibInfo& archiver, const std::vector<CJobSource>& sources)
{
    // A null identity means that this library offers no repacking.
    const void* identity = archiver.m_pArcLib->RepackIdentity();
    if (!identity)
        return false;
    for (const CJobSource& source : sources) {
        // Plain files set no condition. An archive needs a listing, because without one
        // AskConflicts cannot know its names, and the same identity as the destination's library.
        if (source.extractor
            && (!source.extractor->m_pArcLib->HasList() || source.extractor->m_pArcLib->RepackIdentity() != identity))
            return false;
    }
    return true;
}

StreamedResult RunStreamedJob(IRepackHost& host, const CLibInfo& archiver, const QString& destination,
                              const std::vector<CJobSource>& sources, const std::vector<CConflictAnswer>& answers)
{
    const QString commandLine = FolderlessCommandLine(archiver.m_strArchiveCmdLine, destination);
    // The log shows the one call: the archive command line, then each source as the
    // library was given it.
    QString shown = commandLine;
    std::vector<CArcLib::RepackSource> passed;
    // Skipped files make the two lists drift apart: with the second of three sources skipped,
    // sourceOf is {0, 2}, and passed entry 1 is job source 2.
    std::vector<size_t> sourceOf;  // the job's source of each passed one
    for (size_t i = 0; i < sources.size(); ++i) {
        const CJobSource& source = sources[i];
        CArcLib::RepackSource one;
        if (source.extractor) {
            // An archive entry carries only a command line, a plain file only a path and a name.
            one.commandLine = FolderlessCommandLine(source.extractor->m_strExtractCmdLine, source.path);
            shown += kCrLf + QStringLiteral("  ") + one.commandLine;
        } else {
            const CConflictAnswer& answer = answers[i];
            if (answer.asked && answer.decision == CONFLICT_SKIP)
                continue;
            one.path = source.path;
            one.name = answer.asked && answer.decision == CONFLICT_RENAME ? answer.fileName
                                                                          : platform::FileNameOf(source.path);
            shown += kCrLf + QStringLiteral("  ") + Quoted(one.path) + QStringLiteral(" -> ") + Quoted(one.name);
        }
        passed.push_back(std::move(one));
        sourceOf.push_back(i);
    }

    host.StageStarted(JobStage::Archive, 0, 1, destination, archiver.m_pArcLib->HasProgress());
    QVarLengthArray<char, ARCHIVER_OUTPUT_SIZE> output(ARCHIVER_OUTPUT_SIZE);
    output[0] = '\0';
    // One past the last index stands for no particular source. If the library leaves it so, the
    // failure is blamed on the archive below.
    uint32_t failed = uint32_t(passed.size());
    const int32_t result = archiver.m_pArcLib->Repack(commandLine, passed, output.data(), failed,
                                                      ReportLibraryProgress, &host);
    // Logged before the result is looked at, so a declined call leaves its block in the log too.
    AppendLogBlock(host, QStringLiteral("repack"), shown, output.data());
    // Must come before the failure test, so that declining is never taken for success or failure
    // and shows no message.
    if (result == ARCHIVER_REPACK_DECLINED)
        return StreamedResult::Declined;
    if (result < ARCHIVER_FAILURE_MIN)
        return StreamedResult::Written;
    // A library stopped on request fails, but that is no failure to report.
    if (host.CancelRequested())
        return StreamedResult::Failed;
    if (failed < passed.size()) {
        // Maps the library's index back to the job's source, so the message names the right file.
        const CJobSource& source = sources[sourceOf[failed]];
        if (source.extractor)
            host.ShowMessage(FormatResString(IDS_EXTRACT_FAILED, {source.path, int(result)}));
        else
            host.ShowMessage(FormatResString(IDS_COPY_FAILED, {source.path, destination}));
    } else {
        host.ShowMessage(FormatResString(IDS_ARCHIVE_FAILED, {int(result)}));
    }
    return StreamedResult::Failed;
}
