#include "ui/common/shellopen.h"

#include "platform/files.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUrl>

#include <memory>

namespace {

const QString OPENER = QStringLiteral("xdg-open");

// The opener's reason: the last lines it printed, else its exit status.
QString OpenerReason(QTemporaryFile& errors, const QProcess& process)
{
    errors.seek(0);
    const QString printed = QString::fromUtf8(errors.readAll()).trimmed();
    if (!printed.isEmpty())
        return printed;
    if (process.exitStatus() == QProcess::CrashExit)
        return QStringLiteral("%1: crashed").arg(OPENER);
    return QStringLiteral("%1: exit status %2").arg(OPENER).arg(process.exitCode());
}

} // namespace

int ShellOpenDocument(const QString& path, QObject* context,
                      const std::function<void(int result, const QString& reason)>& failed)
{
    // The opener runs detached from any file and cannot report a missing one, so that
    // case is told apart here, as the Windows shell does.
    if (!platform::PathExists(path))
        return SHELL_ERROR_FILE_NOT_FOUND;
    const QString opener = QStandardPaths::findExecutable(OPENER);
    if (opener.isEmpty())
        return SHELL_ERROR_NO_ASSOCIATION;
    // What the opener prints goes to a file: the program it starts inherits the stream
    // and may outlive the opener, and a pipe closed behind it would end it.
    auto errors = std::make_shared<QTemporaryFile>();
    if (!errors->open())
        return SHELL_ERROR_NO_ASSOCIATION;
    auto* process = new QProcess(context);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(errors->fileName());
    QObject::connect(process, &QProcess::finished, context, [process, errors, failed](int code, QProcess::ExitStatus status) {
        process->deleteLater();
        if (status == QProcess::NormalExit && code == 0)
            return;
        if (failed)
            failed(SHELL_ERROR_NO_ASSOCIATION, OpenerReason(*errors, *process));
    });
    process->start(opener, {QUrl::fromLocalFile(path).toString()});
    if (!process->waitForStarted()) {
        delete process;
        return SHELL_ERROR_NO_ASSOCIATION;
    }
    return 33;
}
