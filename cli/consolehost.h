#pragma once

#include "cli/options.h"
#include "cli/progressline.h"
#include "engine/jobprogress.h"
#include "engine/repackjob.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QTextStream>

#include <atomic>
#include <optional>

// Runs the repack job for the batch command: messages on standard error, questions
// answered by the options or, where they leave it open, asked on the terminal.
class CConsoleRepackHost : public IRepackHost
{
public:
    CConsoleRepackHost(const CRepackOptions& options, CLibInfoArray& registry);

    QStringList SourcePaths() const override { return m_options.sources; }
    QString DestinationText() const override { return m_options.destination; }
    CLibInfoArray& LibraryRegistry() override { return m_registry; }
    void* OwnerWindow() const override { return nullptr; }
    void ShowMessage(const QString& text) override;
    bool AskYesNo(const QString& text) override;
    bool AskFileNameConflict(const NameTaken& taken, QString& fileName, int& decision) override;
    QString& JobLog() override { return m_strJobLog; }
    // The batch command keeps no history between runs.
    QStringList DestinationHistory() const override { return {}; }
    void SetDestinationHistory(const QStringList&, const QString&) override {}
    void WorkFolderCreated(const QString& workFolder) override;
    void StageStarted(JobStage stage, int index, int count, const QString& path, bool reportsProgress) override;
    void LibraryProgress(const QString& entry, quint64 done, quint64 total) override;
    bool CancelRequested() override { return m_nStopSignal.load() != 0; }

    // Shows the progress on standard error from now on.
    void ShowProgress(bool terminal);
    // A question on the terminal ends when this descriptor becomes readable (-1: never).
    void SetInterruptFd(int fd) { m_nInterruptFd = fd; }
    // Asks the job to stop because of `signal`; any thread.
    void RequestStop(int signal);
    // The signal that stopped the job; 0 when none did.
    int StopSignal() const { return m_nStopSignal.load(); }
    // For a process that must end while a library call does not return: removes the work
    // folder, if the job has one; any thread.
    void RemoveWorkFolder();
    // Takes the progress line away before the job's last words.
    void EndProgress();

private:
    // Asks on the terminal; false when there is none or input ended.
    bool Ask(const QString& question, QString& answer);

    const CRepackOptions& m_options;
    CLibInfoArray& m_registry;
    QString m_strJobLog;
    QTextStream m_err;
    std::optional<CProgressLine> m_progressLine;
    CJobProgress m_progress;
    QElapsedTimer m_clock;
    int m_nInterruptFd = -1;
    std::atomic<int> m_nStopSignal{0};
    QMutex m_workFolderLock;
    QString m_strWorkFolder;
};
