/*
 * Runs the repack job on a worker thread while the host stays on its own. Start copies the host's
 * inputs, and the job then sees this object as its host. Questions and messages cross to the
 * receiver's thread and block the job until answered, while progress and the work folder are kept
 * under a mutex for the host to poll. Cancelling only sets flags that the job reads.
 */
#include "engine/jobthread.h"

#include <QMetaObject>
#include <QThread>

namespace {

// A job that has not stopped this long after the request most likely will not soon.
constexpr qint64 STUCK_AFTER_MS = 1000;

} // namespace

CRepackJobThread::CRepackJobThread(IRepackHost& host, QObject* receiver) : m_host(host), m_pReceiver(receiver)
{
}

CRepackJobThread::~CRepackJobThread()
{
    Wait();
    delete m_pThread;
}

void CRepackJobThread::Start(std::function<void(bool)> onFinished)
{
    // Read here, on the host's thread, so that the job's getters return these copies without
    // calling the host.
    m_arrSources = m_host.SourcePaths();
    m_strDestination = m_host.DestinationText();
    m_arrHistory = m_host.DestinationHistory();
    m_pOwnerWindow = m_host.OwnerWindow();
    m_strJobLog.clear();
    m_bCancel = false;
    m_nCancelMs = -1;
    {
        QMutexLocker lock(&m_lock);
        m_progress = CJobProgress();
        m_strWorkFolder.clear();
    }
    m_clock.start();
    m_bRunning = true;

    // The last job has ended; its thread may still be on its way out.
    Wait();
    delete m_pThread;
    m_pThread = QThread::create([this, onFinished = std::move(onFinished)] {
        const bool succeeded = RunRepackJob(*this);
        // Queued, so the worker does not wait for the host here. The call carries its own copy of
        // `onFinished`, which therefore survives deletion of the thread object.
        QMetaObject::invokeMethod(
            m_pReceiver,
            [this, succeeded, onFinished] {
                if (m_bAbandoned)
                    return;
                // The thread may still be on its way out; the job itself has ended.
                m_host.JobLog() = m_strJobLog;
                // Cleared before the callback, which can thus see the job as ended and call Start
                // again.
                m_bRunning = false;
                if (onFinished)
                    onFinished(succeeded);
            },
            Qt::QueuedConnection);
    });
    m_pThread->start();
}

void CRepackJobThread::RequestCancel()
{
    qint64 never = -1;
    // Only the first request sets the time: with requests at 2000 and 2900 ms, IsStuck can turn
    // true from 3000 ms on.
    m_nCancelMs.compare_exchange_strong(never, m_clock.elapsed());
    m_bCancel = true;
}

bool CRepackJobThread::IsStuck() const
{
    const qint64 asked = m_nCancelMs.load();
    return IsRunning() && !IsWaitingForHost() && asked >= 0 && m_clock.elapsed() - asked >= STUCK_AFTER_MS;
}

void CRepackJobThread::Abandon()
{
    // Set before the cancel flag, so a job that notices the cancellation already has its further
    // host calls dropped.
    m_bAbandoned = true;
    RequestCancel();
}

void CRepackJobThread::Wait()
{
    if (m_pThread)
        m_pThread->wait();
}

CJobProgress CRepackJobThread::Progress() const
{
    QMutexLocker lock(&m_lock);
    return m_progress;
}

QString CRepackJobThread::WorkFolder() const
{
    QMutexLocker lock(&m_lock);
    return m_strWorkFolder;
}

void CRepackJobThread::OnHostThread(const std::function<void()>& call)
{
    if (m_bAbandoned)
        return;
    m_bWaitingForHost = true;
    // Blocking is what lets callers capture locals by reference. Called on the receiver's own
    // thread, it would deadlock.
    QMetaObject::invokeMethod(m_pReceiver, call, Qt::BlockingQueuedConnection);
    m_bWaitingForHost = false;
}

void CRepackJobThread::ShowMessage(const QString& text)
{
    OnHostThread([&] { m_host.ShowMessage(text); });
}

bool CRepackJobThread::AskYesNo(const QString& text)
{
    bool yes = false;
    OnHostThread([&] { yes = m_host.AskYesNo(text); });
    return yes;
}

bool CRepackJobThread::AskFileNameConflict(const NameTaken& taken, QString& fileName, int& decision)
{
    // Stays false when the call is dropped after Abandon, which the job takes as Cancel.
    bool confirmed = false;
    OnHostThread([&] { confirmed = m_host.AskFileNameConflict(taken, fileName, decision); });
    return confirmed;
}

void CRepackJobThread::SetDestinationHistory(const QStringList& history, const QString& destinationText)
{
    OnHostThread([&] { m_host.SetDestinationHistory(history, destinationText); });
}

void CRepackJobThread::WorkFolderCreated(const QString& workFolder)
{
    QMutexLocker lock(&m_lock);
    m_strWorkFolder = workFolder;
}

void CRepackJobThread::StageStarted(JobStage stage, int index, int count, const QString& path, bool reportsProgress)
{
    QMutexLocker lock(&m_lock);
    // Stamped from the clock behind ElapsedMs, so that is the value to pass to the progress
    // object's Rate and SecondsLeft.
    m_progress.StartStage(stage, index, count, path, reportsProgress, m_clock.elapsed());
}

void CRepackJobThread::LibraryProgress(const QString& entry, quint64 done, quint64 total)
{
    QMutexLocker lock(&m_lock);
    m_progress.Update(entry, done, total);
}
