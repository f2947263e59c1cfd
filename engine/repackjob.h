#pragma once

#include "archivers/libinfo.h"

#include <QString>
#include <QStringList>

#include <functional>

// Conflict decisions for a plain source whose name is taken in the work folder.
enum ConflictDecision : int {
    CONFLICT_OVERWRITE = 0,
    CONFLICT_SKIP = 1,
    CONFLICT_RENAME = 2,
};

// Whether a name is taken where a plain source goes: in the work folder, or among the
// names a streamed job's sources give.
using NameTaken = std::function<bool(const QString& name)>;

// What a running job is doing, for a host that shows it.
enum class JobStage {
    Bind,    // a library is loaded for its first use (its initialisation runs)
    List,    // a source archive's library lists what it holds
    Extract, // a source archive is extracted by its library
    Copy,    // a plain source is copied into the work folder
    Archive, // the work folder is compressed into the destination
};

// What a repack job takes from its host and gives back to it. The main dialog, the batch
// command and the tests each implement it.
class IRepackHost
{
public:
    virtual ~IRepackHost() = default;

    // Source file paths in list order.
    virtual QStringList SourcePaths() const = 0;
    // The destination exactly as typed.
    virtual QString DestinationText() const = 0;
    // The library registry the job looks libraries up in, and how its bindings reach the
    // user (owner window, OK messages).
    virtual CLibInfoArray& LibraryRegistry() = 0;
    virtual void* OwnerWindow() const = 0;

    // An OK message (warning icon).
    virtual void ShowMessage(const QString& text) = 0;
    // The Yes/No question (question icon); true for Yes.
    virtual bool AskYesNo(const QString& text) = 0;
    // A plain source's name is taken (`taken` tells which names are). False for Cancel;
    // otherwise `decision` holds a ConflictDecision and, for CONFLICT_RENAME, `fileName`
    // the new name.
    virtual bool AskFileNameConflict(const NameTaken& taken, QString& fileName, int& decision) = 0;

    // The job log: emptied when a job starts, one block appended per library call.
    virtual QString& JobLog() = 0;

    // The destination history, newest first, and the destination text.
    virtual QStringList DestinationHistory() const = 0;
    virtual void SetDestinationHistory(const QStringList& history, const QString& destinationText) = 0;

    // What a host that lets its user watch and stop the job needs. These are called on the
    // thread that runs the job; the defaults show nothing and never stop it.
    // The job's work folder exists: a host that has to end while a library call does not
    // return removes it itself.
    virtual void WorkFolderCreated(const QString& /*workFolder*/) {}
    // A stage begins: source `index` (from 0) of `count` at `path` is listed, extracted or copied,
    // or the work folder is compressed into the destination `path` (index 0, count 1), or
    // the library at `path` is loaded for the source `index` of `count` (for the
    // destination: index 0, count 1).
    // `reportsProgress`: the library of the stage calls LibraryProgress and can be stopped.
    virtual void StageStarted(JobStage /*stage*/, int /*index*/, int /*count*/, const QString& /*path*/,
                              bool /*reportsProgress*/)
    {
    }
    // The library's progress: the entry it works on and its byte counts (total 0: unknown).
    virtual void LibraryProgress(const QString& /*entry*/, quint64 /*done*/, quint64 /*total*/) {}
    // True once the job is to stop. The job then stops as the conflict dialog's Cancel
    // stops it (no failure message, the work folder removed, the history updated); a
    // library with progress is asked to stop at once, any other ends its call first.
    virtual bool CancelRequested() { return false; }
};

// How the registry operations reach the user through a repack host: its owner window and
// its OK messages.
CLibraryHost LibraryHostOf(IRepackHost& host);

// Maximum number of entries the destination history keeps.
constexpr int MAX_DESTINATION_HISTORY = 20;

// Puts `destination` at the top of `history`: the first entry equal to it goes, and at most
// MAX_DESTINATION_HISTORY entries stay.
void UpdateDestinationHistory(QStringList& history, const QString& destination);

// `path` made absolute against the current directory. When it cannot be (the result would
// be longer than the system allows, or the current directory is gone), says why through
// the host and returns false.
bool MakeAbsolutePath(IRepackHost& host, const QString& path, QString& absolute);

// Runs one repack job: extracts or copies every source into a fresh work folder, compresses
// the folder into the destination, removes the folder and updates the history. Shows every
// message through the host; returns true when the success message was shown.
bool RunRepackJob(IRepackHost& host);
