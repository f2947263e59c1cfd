#pragma once

#include "cli/options.h"
#include "engine/repackjob.h"

#include <QTextStream>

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
    bool AskFileNameConflict(const QString& workFolder, QString& fileName, int& decision) override;
    QString& JobLog() override { return m_strJobLog; }
    // The batch command keeps no history between runs.
    QStringList DestinationHistory() const override { return {}; }
    void SetDestinationHistory(const QStringList&, const QString&) override {}

private:
    // Asks on the terminal; false when there is none or input ended.
    bool Ask(const QString& question, QString& answer);

    const CRepackOptions& m_options;
    CLibInfoArray& m_registry;
    QString m_strJobLog;
    QTextStream m_err;
};
