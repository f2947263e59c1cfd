#pragma once

#include "engine/jobprogress.h"
#include "engine/repackjob.h"

#include <QElapsedTimer>
#include <QMutex>

#include <atomic>
#include <functional>

class QObject;
class QThread;

// Runs RunRepackJob on a thread of its own for a host that lives on another thread (the
// main dialog, on the window's thread), so that the host's thread stays free while the job
// works. The host's inputs (sources, destination, history, owner window) are read when
// the job starts. Its messages, questions and the history update are carried out on the
// host's thread while the job waits for them, so the job meets them in the same order and
// with the same answers as on the host's own thread. The job log is handed back when the
// job has ended.
class CRepackJobThread : private IRepackHost
{
public:
    // `host` and `receiver` live on the calling thread, which must keep handling events
    // while the job runs (it must never wait for the job with its events stopped).
    CRepackJobThread(IRepackHost& host, QObject* receiver);
    // Waits for the thread to end.
    ~CRepackJobThread() override;
    CRepackJobThread(const CRepackJobThread&) = delete;
    CRepackJobThread& operator=(const CRepackJobThread&) = delete;

    // Starts the job. `onFinished(succeeded)` runs on the host's thread once the job has
    // ended and its log is the host's.
    void Start(std::function<void(bool succeeded)> onFinished);
    bool IsRunning() const { return m_bRunning.load(); }

    // Asks the job to stop (IRepackHost::CancelRequested).
    void RequestCancel();
    bool CancelWasRequested() const { return m_bCancel.load(); }
    // True when the job was asked to stop a while ago and has not ended, while it is not
    // waiting for the host: most likely inside a call that will not return (a library
    // loading or working, or a copy from a file system that does not answer).
    bool IsStuck() const;
    // True while the job waits for the host's answer or for a message to be read.
    bool IsWaitingForHost() const { return m_bWaitingForHost.load(); }
    // Gives the job up for a host that ends without it: the job is asked to stop, and
    // whatever it still does reaches the host no more (questions are answered No and
    // Cancel, messages dropped).
    void Abandon();

    // The job's progress as last reported, and the time since it started.
    CJobProgress Progress() const;
    qint64 ElapsedMs() const { return m_clock.elapsed(); }
    // The running job's work folder; empty until it exists.
    QString WorkFolder() const;

private:
    // IRepackHost, called on the job's thread.
    QStringList SourcePaths() const override { return m_arrSources; }
    QString DestinationText() const override { return m_strDestination; }
    CLibInfoArray& LibraryRegistry() override { return m_host.LibraryRegistry(); }
    void* OwnerWindow() const override { return m_pOwnerWindow; }
    void ShowMessage(const QString& text) override;
    bool AskYesNo(const QString& text) override;
    bool AskFileNameConflict(const NameTaken& taken, QString& fileName, int& decision) override;
    QString& JobLog() override { return m_strJobLog; }
    QStringList DestinationHistory() const override { return m_arrHistory; }
    void SetDestinationHistory(const QStringList& history, const QString& destinationText) override;
    void WorkFolderCreated(const QString& workFolder) override;
    void StageStarted(JobStage stage, int index, int count, const QString& path, bool reportsProgress) override;
    void LibraryProgress(const QString& entry, quint64 done, quint64 total) override;
    bool CancelRequested() override { return m_bCancel.load(); }

    // Runs `call` on the host's thread and waits for it.
    void OnHostThread(const std::function<void()>& call);
    // Waits for the thread, if any, to end.
    void Wait();

    IRepackHost& m_host;
    QObject* m_pReceiver;
    QThread* m_pThread = nullptr;
    std::atomic<bool> m_bRunning{false};
    std::atomic<bool> m_bCancel{false};
    std::atomic<bool> m_bAbandoned{false};
    std::atomic<bool> m_bWaitingForHost{false};
    std::atomic<qint64> m_nCancelMs{-1};
    QElapsedTimer m_clock;

    QStringList m_arrSources;
    QString m_strDestination;
    QStringList m_arrHistory;
    void* m_pOwnerWindow = nullptr;
    QString m_strJobLog;

    mutable QMutex m_lock; // guards the two below
    CJobProgress m_progress;
    QString m_strWorkFolder;
};
