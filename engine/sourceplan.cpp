/*
 * Works out what a repack job's sources hold before anything is extracted, and provides the
 * library-call and log helpers that the streamed job uses too. BindSources turns each path into a
 * CJobSource, ListSources fills in the names and sizes of archives, and AskConflicts and
 * WorkFolderHasRoom then read what was collected. They share one vector in the order of the paths,
 * and the conflict answers use the same indexes. A false result tells the caller not to go on.
 */
#include "engine/sourceplan.h"

#include "archivers/arclib.h"
#include "engine/cmdline.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "resources/stringtable.h"

#include <QVarLengthArray>

namespace {

// "docs/a.txt" gives "docs"; "a.txt", with no slash, comes back whole.
QString FirstComponent(const QString& name)
{
    const qsizetype slash = name.indexOf(u'/');
    return slash < 0 ? name : name.left(slash);
}

// "12.3 GB", "456.0 MB": enough to tell how far apart two sizes are.
QString ByteSizeText(quint64 bytes)
{
    constexpr double kMiB = 1024.0 * 1024.0;
    const double mib = double(bytes) / kMiB;
    // The units are powers of 1024: 1536 MiB gives "1.5 GB", while 1023 MiB stays "1023.0 MB".
    return mib >= 1024.0 ? QString::number(mib / 1024.0, 'f', 1) + QStringLiteral(" GB")
                         : QString::number(mib, 'f', 1) + QStringLiteral(" MB");
}

// Lists one archive source with its library; false, with the message shown and the
// listing's block in the log, when the library refuses it or the job is stopped.
bool ListSource(IRepackHost& host, CJobSource& source, int index, int count)
{
    const CLibInfo& extractor = *source.extractor;
    host.StageStarted(JobStage::List, index, count, source.path, extractor.m_pArcLib->HasProgress());
    const QString commandLine = FolderlessCommandLine(extractor.m_strExtractCmdLine, source.path);
    QVarLengthArray<char, ARCHIVER_OUTPUT_SIZE> output(ARCHIVER_OUTPUT_SIZE);
    // Starts as an empty text, so that the log has something valid to read if the library writes
    // nothing.
    output[0] = '\0';
    const int32_t result = extractor.m_pArcLib->List(
        commandLine,
        [&source, &host](const QString& name, quint64 size, uint32_t) {
            // A set, so a thousand entries under one folder still add a single name.
            source.topNames.insert(FirstComponent(name));
            // The marker for an unknown size must not enter the sum; the total is then a lower
            // bound.
            if (size != ARCHIVER_SIZE_UNKNOWN)
                source.bytes += size;
            return !host.CancelRequested();
        },
        output.data(), ReportLibraryProgress, &host);
    // Tested before the result, so that a listing the user stopped is not reported as a refused
    // archive.
    if (host.CancelRequested())
        return false;
    // Only codes from ARCHIVER_FAILURE_MIN up are failures; a lower nonzero result still counts as
    // listed.
    if (result >= ARCHIVER_FAILURE_MIN) {
        AppendLogBlock(host, QStringLiteral("list"), commandLine, output.data());
        host.ShowMessage(FormatResString(IDS_EXTRACT_FAILED, {source.path, int(result)}));
        return false;
    }
    // Set only after a complete listing. ListSources relies on it to skip this source next time; a
    // second listing would add its sizes to bytes again.
    source.listed = true;
    return true;
}

} // namespace

QString Quoted(const QString& text)
{
    return u'"' + text + u'"';
}

QString FolderlessCommandLine(const QString& commandTemplate, const QString& value1)
{
    // The expansion works in place, so it gets a copy and the library's template stays reusable.
    QString commandLine = commandTemplate;
    ExpandCmdLine(commandLine, Quoted(value1), QStringLiteral("\"\""));
    return commandLine;
}

void AppendLogBlock(IRepackHost& host, const QString& heading, const QString& commandLine, const char* output)
{
    host.JobLog() += QStringLiteral("[%1 command line]\r\n").arg(heading) + commandLine
        + QStringLiteral("\r\n\r\n[%1 output]\r\n").arg(heading) + platform::FromNarrow(output, ARCHIVER_OUTPUT_SIZE)
        + QStringLiteral("\r\n\r\n");
}

int32_t ReportLibraryProgress(void* context, const char* entry, uint64_t done, uint64_t total)
{
    // The context must have been passed as an IRepackHost pointer, since the cast from void*
    // adjusts nothing for a derived class.
    IRepackHost& host = *static_cast<IRepackHost*>(context);
    host.LibraryProgress(QString::fromUtf8(entry), done, total);
    // Nonzero asks the library to stop; this is how a cancel reaches a call that is already
    // running.
    return host.CancelRequested() ? 1 : 0;
}

// Returns the library's result unjudged and shows no message: the caller compares it with
// ARCHIVER_FAILURE_MIN. Unlike a listing, which is logged only when refused, the call is logged
// whatever its result.
int32_t CallLibrary(IRepackHost& host, const CLibInfo& record, const QString& commandTemplate,
                    const QString& value1, const QString& value2, const QString& heading)
{
    QString commandLine = commandTemplate;
    ExpandCmdLine(commandLine, Quoted(value1), Quoted(value2));
    QVarLengthArray<char, ARCHIVER_OUTPUT_SIZE> output(ARCHIVER_OUTPUT_SIZE);
    output[0] = '\0';
    const int32_t result = record.m_pArcLib->Command(commandLine, output.data(), ReportLibraryProgress, &host);
    AppendLogBlock(host, heading, commandLine, output.data());
    return result;
}

// Null means that no library serves the extension, which BindSources takes as a plain file. A
// record whose m_pArcLib is null means something else: a library was found but is not bound.
const CLibInfo* FindBoundLibrary(IRepackHost& host, const CLibraryHost& libraryHost, const QString& extension,
                                 int32_t operation, int index, int count)
{
    if (extension.isEmpty())
        return nullptr;
    CLibInfoArray& registry = host.LibraryRegistry();
    const qsizetype found = FindLibraryIndex(registry, extension, operation);
    if (found < 0)
        return nullptr;
    // The stage is announced before the load, so the host already shows which library is being
    // waited for. One that is bound already gets no stage.
    if (!registry[found].m_pArcLib)
        host.StageStarted(JobStage::Bind, index, count, registry[found].m_strPath, false);
    return BindLibrary(registry, found, libraryHost);
}

bool BindSources(IRepackHost& host, const CLibraryHost& libraryHost, const QStringList& paths,
                 std::vector<CJobSource>& sources)
{
    const int count = int(paths.size());
    for (int i = 0; i < count; ++i) {
        if (host.CancelRequested())
            return false;
        CJobSource source;
        source.path = paths[i];
        const QString extension = platform::ExtensionOf(platform::FileNameOf(source.path));
        if (const CLibInfo* extractor = FindBoundLibrary(host, libraryHost, extension, LIBOP_EXTRACT, i, count)) {
            // The library exists but could not be bound, so the job ends here rather than treating
            // the archive as a plain file.
            if (!extractor->m_pArcLib)
                return false;
            // The source keeps its own copy of the record, so it does not depend on the registry's
            // element staying in place.
            source.extractor = *extractor;
        } else {
            // A plain file that cannot be read fails when it is copied, with its reason.
            platform::RegularFileSize(source.path, source.bytes);
        }
        // Appended without clearing, so the caller passes an empty vector to have indexes match
        // those of the paths.
        sources.push_back(std::move(source));
    }
    return true;
}

bool ListSources(IRepackHost& host, std::vector<CJobSource>& sources, size_t count)
{
    for (size_t i = 0; i < count && i < sources.size(); ++i) {
        CJobSource& source = sources[i];
        // The order of the tests matters: the optional is checked before it is dereferenced. An
        // archive whose library cannot list is passed over without an error and keeps its empty
        // topNames.
        if (source.extractor && !source.listed && source.extractor->m_pArcLib->HasList()
            && !ListSource(host, source, int(i), int(sources.size())))
            return false;
    }
    return true;
}

// Walks the sources in job order, keeping the names taken so far. If an archive brings "docs" and
// a plain file "docs" follows, the question is asked; renamed to "docs2", the file adds "docs2" to
// the taken names, so a later plain "docs2" is asked about as well.
bool AskConflicts(IRepackHost& host, const std::vector<CJobSource>& sources, std::vector<CConflictAnswer>& answers)
{
    QSet<QString> taken;
    // One default answer per source, archives included, so that answers[i] belongs to sources[i].
    answers.assign(sources.size(), CConflictAnswer());
    for (size_t i = 0; i < sources.size(); ++i) {
        const CJobSource& source = sources[i];
        if (source.extractor) {
            taken.unite(source.topNames);
            continue;
        }
        QString name = platform::FileNameOf(source.path);
        if (taken.contains(name)) {
            CConflictAnswer& answer = answers[i];
            answer.asked = true;
            answer.fileName = name;
            // fileName goes in as the clashing name and comes back as the user's choice. The test
            // for taken names refers to the local set, so it is valid only during this call.
            if (!host.AskFileNameConflict([&taken](const QString& n) { return taken.contains(n); }, answer.fileName,
                                          answer.decision))
                return false;
            // A skipped file adds no name; the one it clashed with is in the set already.
            if (answer.decision == CONFLICT_SKIP)
                continue;
            if (answer.decision == CONFLICT_RENAME) {
                if (!platform::IsFileName(answer.fileName)) {
                    host.ShowMessage(FormatResString(IDS_NOT_A_FILE_NAME, {answer.fileName}));
                    return false;
                }
                name = answer.fileName;
            }
        }
        taken.insert(name);
    }
    return true;
}

// Compares the sum of the known sizes with the free space. Sizes that no header or listing gave
// count as nothing, so true is an estimate and not a guarantee.
bool WorkFolderHasRoom(IRepackHost& host, const QString& tempFolder, const std::vector<CJobSource>& sources)
{
    quint64 needed = 0;
    for (const CJobSource& source : sources)
        needed += source.bytes;
    quint64 free = 0;
    // If the free space cannot be read, the job is let through. Exactly enough room also passes.
    if (platform::FreeSpace(tempFolder, free) != 0 || free >= needed)
        return true;
    host.ShowMessage(FormatResString(IDS_TEMP_SPACE_SHORT, {tempFolder, ByteSizeText(needed), ByteSizeText(free)}));
    return false;
}
