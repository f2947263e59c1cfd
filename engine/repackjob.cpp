#include "engine/repackjob.h"

#include "archivers/arclib.h"
#include "engine/curdirguard.h"
#include "engine/sourceplan.h"
#include "engine/streamedjob.h"
#include "engine/workfolder.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "resources/stringtable.h"


namespace {

const QString kCrLf = QStringLiteral("\r\n");

bool IsFailure(int32_t result)
{
    return result >= ARCHIVER_FAILURE_MIN;
}

// A double quote would close the quotes around %1 or %2 and let a file name add options
// to a library's command line: such a path is refused before anything is done.
bool RefuseQuotedPath(IRepackHost& host, const QString& path)
{
    if (!path.contains(u'"'))
        return false;
    host.ShowMessage(FormatResString(IDS_PATH_HAS_QUOTE, {path}));
    return true;
}

enum class StageResult { Next, Stop };

// `answer`: what the user already decided for a plain source, should its name be taken.
StageResult StageSource(IRepackHost& host, const CJobSource& job, const CConflictAnswer& answer, int index,
                        int count, const QString& workFolder)
{
    const QString& source = job.path;
    const QString fileName = platform::FileNameOf(source);
    if (job.extractor) {
        const CLibInfo* extractor = &*job.extractor;
        host.StageStarted(JobStage::Extract, index, count, source, extractor->m_pArcLib->HasProgress());
        const int32_t result = CallLibrary(host, *extractor, extractor->m_strExtractCmdLine, source, workFolder,
                                           QStringLiteral("extract"));
        // A library stopped on request fails, but that is no failure to report.
        if (host.CancelRequested())
            return StageResult::Stop;
        if (IsFailure(result)) {
            host.ShowMessage(FormatResString(IDS_EXTRACT_FAILED, {source, int(result)}));
            return StageResult::Stop;
        }
        return StageResult::Next;
    }

    host.StageStarted(JobStage::Copy, index, count, source, false);
    QString target = workFolder + fileName;
    if (platform::PathExists(target)) {
        QString newName = answer.asked ? answer.fileName : fileName;
        int decision = answer.decision;
        if (!answer.asked && !host.AskFileNameConflict(TakenIn(workFolder), newName, decision))
            return StageResult::Stop;
        if (decision == CONFLICT_SKIP)
            return StageResult::Next;
        if (decision == CONFLICT_RENAME) {
            // A name with "/" or a "." or ".." would put the copy outside the work folder.
            if (!platform::IsFileName(newName)) {
                host.ShowMessage(FormatResString(IDS_NOT_A_FILE_NAME, {newName}));
                return StageResult::Stop;
            }
            target = workFolder + newName;
        }
    }
    if (const int code = platform::CopyFileReplacing(source, target)) {
        host.ShowMessage(FormatResString(IDS_COPY_FAILED, {source, target}) + kCrLf + FileFailureReason(source, code));
        return StageResult::Stop;
    }
    return StageResult::Next;
}

// The end of every job that got as far as its sources: the history, and the success
// message unless it failed.
bool FinishJob(IRepackHost& host, const QString& destinationText, bool failed)
{
    QStringList history = host.DestinationHistory();
    UpdateDestinationHistory(history, destinationText);
    host.SetDestinationHistory(history, destinationText);
    if (!failed)
        host.ShowMessage(LoadResString(IDS_JOB_SUCCEEDED));
    return !failed;
}

} // namespace

CLibraryHost LibraryHostOf(IRepackHost& host)
{
    return CLibraryHost{host.OwnerWindow(), [&host](const QString& text) { host.ShowMessage(text); }};
}

bool MakeAbsolutePath(IRepackHost& host, const QString& path, QString& absolute)
{
    if (const int code = platform::AbsolutePath(path, absolute)) {
        host.ShowMessage(FormatResString(IDS_PATH_NOT_ABSOLUTE, {path}) + kCrLf + GetSystemErrorText(code));
        return false;
    }
    return true;
}

void UpdateDestinationHistory(QStringList& history, const QString& destination)
{
    // Paths name the same file only when they are equal exactly.
    history.removeOne(destination);
    history.prepend(destination);
    while (history.size() > MAX_DESTINATION_HISTORY)
        history.removeAt(MAX_DESTINATION_HISTORY);
}

bool RunRepackJob(IRepackHost& host)
{
    host.JobLog().clear();
    const CLibraryHost libraryHost = LibraryHostOf(host);

    const QString destinationText = host.DestinationText();
    const QString extension = platform::ExtensionOf(destinationText);
    const CLibInfo* found = FindBoundLibrary(host, libraryHost, extension, LIBOP_ARCHIVE, 0, 1);
    if (!found) {
        host.ShowMessage(LoadResString(IDS_NO_ARCHIVER));
        return false;
    }
    if (!found->m_pArcLib)
        return false;
    // Held by value: later lookups may bind other records of the registry.
    const CLibInfo archiver = *found;

    // A relative destination kept as it is would be written inside the work folder, and lost
    // with it.
    QString destination;
    if (!MakeAbsolutePath(host, destinationText, destination))
        return false;

    const QStringList sources = host.SourcePaths();
    QString tempFolder;
    platform::TempFolder(tempFolder);
    // Every job, streamed ones too (they make no work folder of their own), clears what
    // killed jobs left; otherwise a user whose jobs all stream would never get it back.
    RemoveLeftWorkFolders(tempFolder);
    if (RefuseQuotedPath(host, destination) || RefuseQuotedPath(host, tempFolder))
        return false;
    for (const QString& source : sources) {
        if (RefuseQuotedPath(host, source))
            return false;
    }

    if (platform::PathExists(destination) && !host.AskYesNo(FormatResString(IDS_DEST_EXISTS, {destination})))
        return false;

    // Before anything is extracted: every source's library bound; the archives listed
    // where their libraries can list them, when the job needs it: a streamed job to ask
    // its questions (the archives before the last plain file), one through the work
    // folder to know the room it needs.
    std::vector<CJobSource> jobSources;
    std::vector<CConflictAnswer> answers(sources.size());
    bool failed = !BindSources(host, libraryHost, sources, jobSources);
    if (!failed && CanStream(archiver, jobSources)) {
        size_t beforeLastPlain = 0;
        for (size_t i = 0; i < jobSources.size(); ++i) {
            if (!jobSources[i].extractor)
                beforeLastPlain = i;
        }
        failed = !ListSources(host, jobSources, beforeLastPlain) || !AskConflicts(host, jobSources, answers);
        if (!failed) {
            const StreamedResult streamed = RunStreamedJob(host, archiver, destination, jobSources, answers);
            if (streamed != StreamedResult::Declined)
                return FinishJob(host, destinationText, streamed == StreamedResult::Failed);
        }
    }
    if (failed || !ListSources(host, jobSources, jobSources.size()) || !WorkFolderHasRoom(host, tempFolder, jobSources))
        return FinishJob(host, destinationText, true);

    CWorkFolder work;
    if (const int code = work.Create()) {
        host.ShowMessage(LoadResString(IDS_TEMP_FOLDER_FAILED) + kCrLf + GetSystemErrorText(code));
        return false;
    }
    const QString workFolder = work.Path();

    host.WorkFolderCreated(workFolder);

    {
        CCurrentDirectoryGuard currentDirectory(workFolder);
        const int count = int(sources.size());
        for (int i = 0; i < count; ++i) {
            if (host.CancelRequested()
                || StageSource(host, jobSources[i], answers[i], i, count, workFolder) == StageResult::Stop) {
                failed = true;
                break;
            }
        }
        if (!failed && host.CancelRequested())
            failed = true;
        if (!failed) {
            host.StageStarted(JobStage::Archive, 0, 1, destination, archiver.m_pArcLib->HasProgress());
            const int32_t result = CallLibrary(host, archiver, archiver.m_strArchiveCmdLine, destination, workFolder,
                                               QStringLiteral("archive"));
            // An archive finished before the library saw the request stands: the job ends
            // as it would have. One stopped on request is no failure to report.
            if (IsFailure(result)) {
                if (!host.CancelRequested())
                    host.ShowMessage(FormatResString(IDS_ARCHIVE_FAILED, {int(result)}));
                failed = true;
            }
        }
        // The work folder cannot be removed while it is the current directory.
        currentDirectory.Restore();
    }

    if (const int code = work.Remove()) {
        host.ShowMessage(FormatResString(IDS_TEMP_REMOVE_FAILED, {workFolder}) + kCrLf + GetSystemErrorText(code));
        failed = true;
    }
    return FinishJob(host, destinationText, failed);
}
