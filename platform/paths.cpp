/*
 * Converts between QString paths and the byte strings of system calls, and finds the process's
 * current, temporary and program folders. System calls go through EncodePath and DecodePath, and
 * failures come back as errno values. ProgramFolder consults a process-wide override before asking
 * the system, and the two functions after it set and test that same override.
 */
#include "platform/paths.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <unistd.h>

namespace platform {

QByteArray EncodePath(const QString& path)
{
    return QFile::encodeName(path);
}

QString DecodePath(const char* bytes)
{
    return QString::fromUtf8(bytes);
}

// Without a slash lastIndexOf gives -1, so mid(0) returns the whole text; "a/b/" gives an empty
// name.
QString FileNameOf(const QString& path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QString ExtensionOf(const QString& path)
{
    const QString name = FileNameOf(path);
    // Searching only the last component keeps the dot of "dir.d/file" out; "a.tar.gz" gives "gz"
    // and ".profile" gives "profile".
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1);
}

bool IsFileName(const QString& name)
{
    return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..") && !name.contains(u'/')
        && !name.contains(QChar(0));
}

int CurrentDirectory(QString& folder)
{
    char buffer[PATH_MAX];
    if (!::getcwd(buffer, sizeof buffer))
        return errno;
    folder = DecodePath(buffer);
    return 0;
}

int SetCurrentDirectory(const QString& folder)
{
    return ::chdir(EncodePath(folder).constData()) == 0 ? 0 : errno;
}

int AbsolutePath(const QString& path, QString& absolute)
{
    if (path.isEmpty())
        return ENOENT;
    QString base;
    if (!path.startsWith(u'/')) {
        if (const int code = CurrentDirectory(base))
            return code;
    }
    // cleanPath drops a trailing slash, so it is noted first and put back, except on the root,
    // which keeps its own.
    const bool keepSlash = path.endsWith(u'/');
    QString result = QDir::cleanPath(base.isEmpty() ? path : base + u'/' + path);
    if (keepSlash && !result.endsWith(u'/'))
        result += u'/';
    // PATH_MAX counts the terminator, so a path of exactly that many bytes is already too long.
    if (EncodePath(result).size() >= PATH_MAX)
        return ENAMETOOLONG;
    absolute = result;
    return 0;
}

int TempFolder(QString& folder)
{
    QString result = QStringLiteral("/tmp");
    if (const char* env = std::getenv("TMPDIR"); env && env[0] == '/')
        result = DecodePath(env);
    if (!result.endsWith(u'/'))
        result += u'/';
    folder = result;
    return 0;
}

namespace {
QString& ProgramFolderOverride()
{
    static QString folder;
    return folder;
}
} // namespace

QString ProgramFolder()
{
    if (!ProgramFolderOverride().isEmpty())
        return ProgramFolderOverride();
    char buffer[PATH_MAX];
    // readlink writes no terminator; one byte is held back for it.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return QString();
    buffer[n] = '\0';
    const QString exe = DecodePath(buffer);
    return exe.left(exe.lastIndexOf(u'/') + 1);
}

void SetProgramFolderForTesting(const QString& folder)
{
    ProgramFolderOverride() = (folder.isEmpty() || folder.endsWith(u'/')) ? folder : folder + u'/';
}

bool IsProgramFolderOverridden()
{
    return !ProgramFolderOverride().isEmpty();
}

} // namespace platform
