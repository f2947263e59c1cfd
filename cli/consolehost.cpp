/*
 * Settles a repack job's questions and writes its messages and progress to standard error. The
 * options answer a question first; one they leave open goes through Ask to the terminal, and a
 * question that gets no answer there is refused. Messages and prompts clear the progress line
 * before they write, because they share its stream. The stop signal is atomic and the work
 * folder's path is kept under a lock, since a signal handler's thread may use both while the job
 * runs.
 */
#include "cli/consolehost.h"

#include "engine/workfolder.h"
#include "platform/files.h"
#include "platform/terminal.h"

#include <cstdio>

namespace {

// Message texts carry Windows line ends; a terminal wants plain ones.
QString ForTerminal(QString text)
{
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

} // namespace

CConsoleRepackHost::CConsoleRepackHost(const CRepackOptions& options, CLibInfoArray& registry)
    : m_options(options)
    , m_registry(registry)
    , m_err(stderr)
{
    m_clock.start();
}

void CConsoleRepackHost::ShowMessage(const QString& text)
{
    EndProgress();
    m_err << ForTerminal(text) << Qt::endl;
}

bool CConsoleRepackHost::Ask(const QString& question, QString& answer)
{
    // Once a stop is requested no further question is put, so the job can unwind without waiting
    // for input.
    if (!platform::CanAskOnTerminal() || CancelRequested())
        return false;
    EndProgress();
    m_err << ForTerminal(question) << u' ' << Qt::flush;
    if (platform::ReadTerminalLine(answer, m_nInterruptFd))
        return true;
    // The prompt left the cursor on its own line; this ends that line before other output follows.
    m_err << Qt::endl;
    return false;
}

void CConsoleRepackHost::ShowProgress(bool terminal)
{
    m_progressLine.emplace(m_err, terminal);
}

void CConsoleRepackHost::EndProgress()
{
    // Only the drawn line goes: the object stays, so a later report can draw again.
    if (m_progressLine)
        m_progressLine->Clear();
}

void CConsoleRepackHost::WorkFolderCreated(const QString& workFolder)
{
    QMutexLocker lock(&m_workFolderLock);
    m_strWorkFolder = workFolder;
}

void CConsoleRepackHost::RemoveWorkFolder()
{
    // Held through the whole removal, so WorkFolderCreated cannot change the path meanwhile. An
    // empty path means that no folder was announced.
    QMutexLocker lock(&m_workFolderLock);
    if (!m_strWorkFolder.isEmpty())
        RemoveFolderTree(m_strWorkFolder);
}

void CConsoleRepackHost::RequestStop(int signal)
{
    // Only the first signal is kept: after 2, a request with 15 leaves 2, and main still derives
    // status 130.
    int none = 0;
    m_nStopSignal.compare_exchange_strong(none, signal);
}

void CConsoleRepackHost::StageStarted(JobStage stage, int index, int count, const QString& path, bool reportsProgress)
{
    m_progress.StartStage(stage, index, count, path, reportsProgress, m_clock.elapsed());
    if (m_progressLine)
        m_progressLine->Show(m_progress, m_clock.elapsed(), true);
}

void CConsoleRepackHost::LibraryProgress(const QString& entry, quint64 done, quint64 total)
{
    m_progress.Update(entry, done, total);
    if (m_progressLine)
        m_progressLine->Show(m_progress, m_clock.elapsed(), false);
}

bool CConsoleRepackHost::AskYesNo(const QString& text)
{
    switch (m_options.overwrite) {
    case CRepackOptions::Answer::Yes:
        return true;
    case CRepackOptions::Answer::No:
        ShowMessage(text + QStringLiteral(" -> No"));
        return false;
    case CRepackOptions::Answer::Ask:
        break;
    }
    QString answer;
    for (;;) {
        if (!Ask(text + QStringLiteral(" [y/n]"), answer)) {
            // A stop also makes Ask fail, but then the "No" was not an answer worth reporting.
            if (!CancelRequested())
                ShowMessage(text + QStringLiteral(" -> No"));
            return false;
        }
        // " YES " counts as "yes"; anything unrecognised, an empty line included, asks again.
        answer = answer.trimmed().toLower();
        if (answer == QStringLiteral("y") || answer == QStringLiteral("yes"))
            return true;
        if (answer == QStringLiteral("n") || answer == QStringLiteral("no"))
            return false;
    }
}

// True means that decision holds a choice; false cancels. fileName changes only together with
// CONFLICT_RENAME.
bool CConsoleRepackHost::AskFileNameConflict(const NameTaken& taken, QString& fileName, int& decision)
{
    switch (m_options.onConflict) {
    case CRepackOptions::OnConflict::Overwrite:
        decision = CONFLICT_OVERWRITE;
        return true;
    case CRepackOptions::OnConflict::Skip:
        decision = CONFLICT_SKIP;
        return true;
    case CRepackOptions::OnConflict::Ask:
        break;
    }
    const QString clash = QStringLiteral("%1 はすでに存在しています。").arg(fileName);
    QString answer;
    for (;;) {
        if (!Ask(clash + QStringLiteral(" [o]verwrite, [s]kip, [r]ename, [c]ancel?"), answer)) {
            if (!CancelRequested())
                ShowMessage(clash + QStringLiteral(" -> cancel (use --on-conflict=overwrite or skip)"));
            return false;
        }
        answer = answer.trimmed().toLower();
        if (answer == QStringLiteral("o")) {
            decision = CONFLICT_OVERWRITE;
            return true;
        }
        if (answer == QStringLiteral("s")) {
            decision = CONFLICT_SKIP;
            return true;
        }
        if (answer == QStringLiteral("c"))
            return false;
        if (answer != QStringLiteral("r"))
            continue;
        QString newName;
        if (!Ask(QStringLiteral("new name:"), newName))
            return false;
        if (newName.isEmpty())
            continue;
        // A refused name leads back to the full question, so the user can still overwrite, skip or
        // cancel.
        if (const QString refusal = NewFileNameRefusal(taken, newName); !refusal.isEmpty()) {
            ShowMessage(refusal);
            continue;
        }
        decision = CONFLICT_RENAME;
        fileName = newName;
        return true;
    }
}
