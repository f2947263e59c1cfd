/*
 * Records messages and conflict questions before calling the test's callback, so the callback
 * already sees the new entry, then takes answers from the front of their queues.
 */
#include "tests/engine/repackhost.h"

CTestRepackHost::~CTestRepackHost()
{
    ClearLibraries(registry);
}

void CTestRepackHost::ShowMessage(const QString& text)
{
    messages.append({false, text});
    if (onMessage)
        onMessage();
}

bool CTestRepackHost::AskYesNo(const QString& text)
{
    messages.append({true, text});
    return yesNoAnswers.isEmpty() ? true : yesNoAnswers.takeFirst();
}

bool CTestRepackHost::AskFileNameConflict(const NameTaken&, QString& fileName, int& decision)
{
    // Stored before a rename answer overwrites fileName, so the list keeps the name asked about.
    conflictNames.append(fileName);
    if (onConflict)
        onConflict();
    if (conflicts.isEmpty())
        return false;
    const Conflict answer = conflicts.takeFirst();
    decision = answer.decision;
    if (answer.decision == CONFLICT_RENAME)
        fileName = answer.newName;
    return answer.confirmed;
}

void CTestRepackHost::SetDestinationHistory(const QStringList& entries, const QString& text)
{
    history = entries;
    shownDestination = text;
}

QStringList CTestRepackHost::MessageTexts() const
{
    QStringList texts;
    for (const Message& m : messages)
        texts.append(m.text);
    return texts;
}

void CTestRepackHost::LibraryProgress(const QString& entry, quint64 done, quint64 total)
{
    progress.append({entry, done, total});
    // A report that itself makes cancelWhen say yes is not counted, as CancelRequested sets the
    // flag later.
    if (cancelled)
        ++progressAfterCancel;
}

bool CTestRepackHost::CancelRequested()
{
    // After the first yes cancelWhen is not called again, so the stop holds even if its condition
    // passes.
    if (!cancelled && cancelWhen && cancelWhen(*this))
        cancelled = true;
    return cancelled;
}
