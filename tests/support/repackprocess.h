#pragma once

#include "tests/support/tempfolder.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <utility>

// tessora-repack run as a user runs it: in a test folder of its own, `folder`, with its
// work folders in the folder's tmp/ and the registry `registry` (set before Start),
// standard input closed. The signals a test process may have
// been started to ignore (nohup, a script's background job) are not passed on, so that the
// command meets them as from a terminal.
class CRepackProcess
{
public:
    CRepackProcess();
    // A command still running is killed, before its folder is removed.
    ~CRepackProcess();
    CRepackProcess(const CRepackProcess&) = delete;
    CRepackProcess& operator=(const CRepackProcess&) = delete;

    // Starts the command with `args` after --registry; `environment` adds variables.
    void Start(const QStringList& args, const QList<std::pair<QString, QString>>& environment = {});
    // Reads standard error into `err` until it holds `text`; false when the command ended
    // first or `timeoutMs` passed.
    bool WaitForError(const QString& text, int timeoutMs = 60000);
    // Waits for the end and reads the rest of standard error: the exit status, or minus
    // the signal that ended it; -1000 when it did not end within `timeoutMs` (it is then
    // killed, and the test fails).
    int Finish(int timeoutMs = 30000);
    // Sends `signal` to the running command; a test failure when it has ended.
    void Signal(int signal) const;

    CTestFolder folder;
    QString tmp;
    QString registry;
    QProcess process;
    QString err;
};
