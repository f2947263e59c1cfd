#include "ui/common/shellopen.h"

#include "platform/files.h"

#include <QDesktopServices>
#include <QUrl>

int ShellOpenDocument(const QString& path)
{
    // The desktop's opener runs detached and cannot report a missing file, so that case
    // is told apart here, as the Windows shell does.
    if (!platform::PathExists(path))
        return SHELL_ERROR_FILE_NOT_FOUND;
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        return SHELL_ERROR_NO_ASSOCIATION;
    return 33;
}
