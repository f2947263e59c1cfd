/*
 * Runs the command as a child process and gathers its standard error in one growing string. Start
 * comes first, once the registry path is set; WaitForError then polls for a text, Signal may
 * interrupt the run, and Finish reads the rest and turns the ending into one number. Text already
 * gathered stays, so a later WaitForError can match it at once.
 */
#include "tests/support/repackprocess.h"

#include "tests/support/terminationsignals.h"

#include <QElapsedTimer>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <signal.h>

// This relies on folder being declared before tmp, so that it exists when the subfolder is made.
CRepackProcess::CRepackProcess() : tmp(folder.MakeFolder(QStringLiteral("tmp")))
{
}

CRepackProcess::~CRepackProcess()
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
}

void CRepackProcess::Start(const QStringList& args, const QList<std::pair<QString, QString>>& environment)
{
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    variables.insert(QStringLiteral("TMPDIR"), tmp);
    // Inserted last, the caller's variables win, even over TMPDIR.
    for (const auto& [name, value] : environment)
        variables.insert(name, value);
    process.setProcessEnvironment(variables);
    process.setWorkingDirectory(folder.Path());
    process.setStandardInputFile(QProcess::nullDevice());
    process.setChildProcessModifier(DefaultTerminationSignals);
    process.start(QStringLiteral(TESSORA_REPACK), QStringList{QStringLiteral("--registry"), registry} + args);
    ASSERT_TRUE(process.waitForStarted()) << process.errorString().toStdString();
}

bool CRepackProcess::WaitForError(const QString& text, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // The text is tested before the state, so output read in the round in which the command ended
    // still counts.
    while (!err.contains(text)) {
        if (clock.elapsed() > timeoutMs || process.state() == QProcess::NotRunning)
            return false;
        process.waitForReadyRead(100);
        err += QString::fromUtf8(process.readAllStandardError());
    }
    return true;
}

int CRepackProcess::Finish(int timeoutMs)
{
    if (!process.waitForFinished(timeoutMs)) {
        ADD_FAILURE() << "tessora-repack did not end within " << timeoutMs << " ms";
        process.kill();
        process.waitForFinished();
        return -1000;
    }
    err += QString::fromUtf8(process.readAllStandardError());
    // Exit status 2 gives 2, an end by SIGTERM (15) gives -15.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -process.exitCode();
}

void CRepackProcess::Signal(int signal) const
{
    // Process 0 would be the whole process group, the test included.
    if (const qint64 pid = process.processId())
        ::kill(pid_t(pid), signal);
    else
        ADD_FAILURE() << "the process has ended";
}
