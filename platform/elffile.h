#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// ELF files read with bounds checks only: whatever their headers claim, nothing outside the
// file is read and no table larger than the file is allocated.
namespace platform {

// The names of the functions a shared library file exports, read from the ELF dynamic
// symbol table: defined symbols of function type with global or weak binding that other
// modules can see. The names come sorted ascending by their bytes, each once, which is
// the order of a Windows export name table. Returns 0 on success (also for an ELF file
// without a dynamic symbol table: no names), ENOEXEC for a file that is not an ELF file
// of this machine's byte order or whose tables do not fit in it, or the errno of a failed
// file operation.
int ReadExportedFunctionNames(const QString& path, QList<QByteArray>& names);

// The dynamic loader maps the segments an ELF file's program headers name without
// checking that the file holds them, and the first touch of a page past its end kills the
// process (SIGBUS). Returns ELIBBAD for an ELF file of this machine whose program headers
// or loadable segments reach past its end, else 0, also for a file the loader refuses by
// itself (not an ELF file of this machine, unreadable).
int CheckLoadableSegments(const QString& path);

} // namespace platform
