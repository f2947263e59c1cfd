#pragma once

#include "engine/repackjob.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// A repack host for the tests: inputs set by the test, every message recorded, and the
// questions answered from queues set by the test.
class CTestRepackHost : public IRepackHost
{
public:
    struct Conflict
    {
        bool confirmed = true;
        int decision = CONFLICT_OVERWRITE;
        QString newName;
    };
    struct Message
    {
        bool question = false;
        QString text;
    };
    struct Stage
    {
        JobStage stage;
        int index;
        int count;
        QString path;
        bool reportsProgress;
    };
    struct Progress
    {
        QString entry;
        quint64 done;
        quint64 total;
    };

    QStringList sources;
    QString destination;
    CLibInfoArray registry;
    QList<bool> yesNoAnswers;      // answered in order; Yes when empty
    QList<Conflict> conflicts;     // answered in order; Cancel when empty
    QList<Message> messages;
    QStringList conflictNames;     // file names the conflict question was asked for
    QString jobLog;
    QStringList history;
    QString shownDestination;
    std::function<void()> onMessage; // called as each message is shown
    QString workFolder;
    QList<Stage> stages;
    QList<Progress> progress;
    // Asked whenever the job asks whether to stop; once it says yes, the job is to stop.
    std::function<bool(const CTestRepackHost&)> cancelWhen;
    bool cancelled = false;
    int progressAfterCancel = 0;     // library reports that came after the stop was asked
    std::function<void()> onConflict; // called as each conflict question is asked

    ~CTestRepackHost() override;

    QStringList SourcePaths() const override { return sources; }
    QString DestinationText() const override { return destination; }
    CLibInfoArray& LibraryRegistry() override { return registry; }
    void* OwnerWindow() const override { return nullptr; }
    void ShowMessage(const QString& text) override;
    bool AskYesNo(const QString& text) override;
    bool AskFileNameConflict(const NameTaken& taken, QString& fileName, int& decision) override;
    QString& JobLog() override { return jobLog; }
    QStringList DestinationHistory() const override { return history; }
    void SetDestinationHistory(const QStringList& entries, const QString& text) override;
    void WorkFolderCreated(const QString& folder) override { workFolder = folder; }
    void StageStarted(JobStage stage, int index, int count, const QString& path, bool reportsProgress) override
    {
        stages.append({stage, index, count, path, reportsProgress});
    }
    void LibraryProgress(const QString& entry, quint64 done, quint64 total) override;
    bool CancelRequested() override;

    QStringList MessageTexts() const;
};
