#pragma once

#include <QByteArray>
#include <QString>

// Paths and folders of the process. Functions that wrap a system call return its errno
// value, 0 on success. Folder paths handed out end with "/".
namespace platform {

// The longest path the system takes is PATH_MAX bytes with its terminator; a path field
// takes as many characters.
constexpr int MAX_PATH_CHARS = 4095;

// File names are bytes on Linux, UTF-8 by convention.
QByteArray EncodePath(const QString& path);
QString DecodePath(const char* bytes);

// The last path component: the text after the last "/".
QString FileNameOf(const QString& path);
// The text after the last dot of the last path component, without the dot; empty when
// there is none.
QString ExtensionOf(const QString& path);

// True when `name` can name an entry of a folder: not empty, no "/" or NUL, and not "."
// or "..".
bool IsFileName(const QString& name);

// `path` made absolute against the current directory, with "." and ".." resolved
// textually (symbolic links are not resolved).
int AbsolutePath(const QString& path, QString& absolute);

// $TMPDIR when set and absolute, else /tmp; with a trailing "/".
int TempFolder(QString& folder);

int CurrentDirectory(QString& folder);
int SetCurrentDirectory(const QString& folder);

// The folder of the running executable, with a trailing "/"; empty when unknown.
QString ProgramFolder();
// Lets tests stand a temporary folder in for the program folder, as a portable program
// folder (programlayout.h); an empty text ends that.
void SetProgramFolderForTesting(const QString& folder);
bool IsProgramFolderOverridden();

} // namespace platform
