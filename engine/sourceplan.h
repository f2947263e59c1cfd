#pragma once

#include "archivers/libinfo.h"
#include "engine/repackjob.h"

#include <QSet>
#include <QString>

#include <optional>
#include <vector>

// One source of a job as the job knows it before anything is extracted: the library that
// extracts it (none: a plain file), and what its listing says it will put in the work
// folder, where the library can list it.
struct CJobSource
{
    QString path;
    std::optional<CLibInfo> extractor;
    bool listed = false;      // an archive whose library listed it
    QSet<QString> topNames;   // the names it puts at the top of the folder
    quint64 bytes = 0;        // the data it puts there, as far as headers tell
};

// What the user decided for a plain source whose name a source before it takes.
struct CConflictAnswer
{
    bool asked = false;
    int decision = CONFLICT_OVERWRITE;
    QString fileName;         // CONFLICT_RENAME: the new name
};

QString Quoted(const QString& text);
// A library's command line from `commandTemplate` for `value1` (quoted) with no folder:
// "%2" given as "", as the listing and the streamed repack take it.
QString FolderlessCommandLine(const QString& commandTemplate, const QString& value1);
// Appends one library call's block to the job log: its command line and its output.
void AppendLogBlock(IRepackHost& host, const QString& heading, const QString& commandLine, const char* output);

// Calls a library and appends its block to the job log; the progress goes to the host.
int32_t CallLibrary(IRepackHost& host, const CLibInfo& record, const QString& commandTemplate,
                    const QString& value1, const QString& value2, const QString& heading);
// The library's progress callback for a host (context: the IRepackHost).
int32_t ReportLibraryProgress(void* context, const char* entry, uint64_t done, uint64_t total);

// The record that serves `extension` for `operation`, bound first. A library loaded now
// is a stage of its own: its initialisation may take its time, or never end.
const CLibInfo* FindBoundLibrary(IRepackHost& host, const CLibraryHost& libraryHost, const QString& extension,
                                 int32_t operation, int index, int count);

// Binds every source's extractor. False, with the message shown, when the job cannot go
// on (a library that cannot be bound, a stop).
bool BindSources(IRepackHost& host, const CLibraryHost& libraryHost, const QStringList& paths,
                 std::vector<CJobSource>& sources);
// Lists the archives among the first `count` sources whose library can list them and
// that are not listed yet. False, with the message shown, when the job cannot go on (an
// archive its library refuses, a stop).
bool ListSources(IRepackHost& host, std::vector<CJobSource>& sources, size_t count);

// The conflict questions a job through the work folder would ask, asked now from the
// listings of the sources before each plain file (ListSources up to the last one), in
// the same order. False when the user cancelled or a new name was refused
// (the message shown).
bool AskConflicts(IRepackHost& host, const std::vector<CJobSource>& sources, std::vector<CConflictAnswer>& answers);

// True when TMPDIR has room for what the sources say they hold; otherwise says so.
bool WorkFolderHasRoom(IRepackHost& host, const QString& tempFolder, const std::vector<CJobSource>& sources);
