#pragma once

#include "archivers/libinfo.h"

#include <QString>
#include <QStringList>

// Conflict decisions for a plain source whose name is taken in the work folder.
enum ConflictDecision : int {
    CONFLICT_OVERWRITE = 0,
    CONFLICT_SKIP = 1,
    CONFLICT_RENAME = 2,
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
    // A plain source's name is taken in the work folder. False for Cancel; otherwise
    // `decision` holds a ConflictDecision and, for CONFLICT_RENAME, `fileName` the new name.
    virtual bool AskFileNameConflict(const QString& workFolder, QString& fileName, int& decision) = 0;

    // The job log: emptied when a job starts, one block appended per library call.
    virtual QString& JobLog() = 0;

    // The destination history, newest first, and the destination text.
    virtual QStringList DestinationHistory() const = 0;
    virtual void SetDestinationHistory(const QStringList& history, const QString& destinationText) = 0;
};

// How the registry operations reach the user through a repack host: its owner window and
// its OK messages.
CLibraryHost LibraryHostOf(IRepackHost& host);

// Maximum number of entries the destination history keeps.
constexpr int MAX_DESTINATION_HISTORY = 20;

// Puts `destination` at the top of `history`: the first entry equal to it under the ASCII
// case rule goes, and at most MAX_DESTINATION_HISTORY entries stay.
void UpdateDestinationHistory(QStringList& history, const QString& destination);

// Runs one repack job: extracts or copies every source into a fresh work folder, compresses
// the folder into the destination, removes the folder and updates the history. Shows every
// message through the host; returns true when the success message was shown.
bool RunRepackJob(IRepackHost& host);
