#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace platform {

// The names of the functions a shared library file exports, read from the ELF dynamic
// symbol table: defined symbols of function type with global or weak binding that other
// modules can see. The names come sorted ascending by their bytes, each once, which is
// the order of a Windows export name table.
//
// The file is read with bounds checks only: whatever its headers claim, nothing outside
// the file is read and no table larger than the file is allocated. Returns 0 on success
// (also for an ELF file without a dynamic symbol table: no names), ENOEXEC for a file
// that is not an ELF file of this machine's byte order or whose tables do not fit in it,
// or the errno of a failed file operation.
int ReadExportedFunctionNames(const QString& path, QList<QByteArray>& names);

} // namespace platform
