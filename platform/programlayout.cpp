#include "platform/programlayout.h"

#include "platform/files.h"
#include "platform/paths.h"

#include <QDir>

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

// Relative paths from the installed program folder, given by the build (GNUInstallDirs).
#ifndef TESSORA_BIN_TO_LIBRARY_DIR
#error "TESSORA_BIN_TO_LIBRARY_DIR must name <libdir>/tessora relative to <bindir>"
#endif

namespace platform {

namespace {

const QString PORTABLE_MARKER = QStringLiteral("TessoraLib.ini");

QString InstalledFolder(const char* fromProgramFolder)
{
    const QString program = ProgramFolder();
    if (program.isEmpty())
        return QString();
    return QDir::cleanPath(program + QString::fromUtf8(fromProgramFolder)) + u'/';
}

QString WithSlash(const QString& folder)
{
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

QString HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return DecodePath(home);
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry;
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir
        && found->pw_dir[0] == '/')
        return DecodePath(found->pw_dir);
    // No home at all: a path that names the problem in the messages of the file that
    // cannot be written there, never one relative to whatever the current folder is.
    return QStringLiteral("/");
}

} // namespace

bool IsPortableProgramFolder()
{
    // A test stands a temporary folder in as a portable program folder.
    if (IsProgramFolderOverridden())
        return true;
    const QString program = ProgramFolder();
    return !program.isEmpty() && PathExists(program + PORTABLE_MARKER);
}

QString LibraryFolder()
{
    return IsPortableProgramFolder() ? ProgramFolder() : InstalledFolder(TESSORA_BIN_TO_LIBRARY_DIR);
}

QString InstalledDataFolder()
{
    return IsPortableProgramFolder() ? QString() : InstalledFolder(TESSORA_BIN_TO_DATA_DIR);
}

QString DocumentFolder()
{
    return IsPortableProgramFolder() ? ProgramFolder() : InstalledFolder(TESSORA_BIN_TO_DATA_DIR);
}

QString UserConfigFolder()
{
    // A relative value is invalid by the XDG rules and is ignored.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/')
        return WithSlash(DecodePath(config));
    return WithSlash(HomeFolder()) + QStringLiteral(".config/");
}

} // namespace platform
