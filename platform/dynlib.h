#pragma once

#include <QString>

// Dynamic libraries, in place of LoadLibrary/GetProcAddress/FreeLibrary. The loader has
// no errno of its own: a failure returns the errno it left, else ELIBBAD, and keeps the
// loader's message for LastLoaderMessage.
namespace platform {

using LibraryHandle = void*;
using SymbolAddress = void*;

// A bare file name (no "/") is looked for in the program's library folder first (the
// program folder, or the installed library folder: programlayout.h), then by the
// loader's own search. An empty path fails with ENOENT. A path that names no regular file
// (a folder, FIFO, device or socket) is refused before anything opens it, with EISDIR or
// NOT_A_REGULAR_FILE (files.h) and no loader message: the loader would wait for ever on a
// FIFO.
int LoadDynamicLibrary(const QString& path, LibraryHandle& handle);
// The file LoadDynamicLibrary looks at for `path`: the library folder's file for a bare
// name found there, else `path` itself.
QString LibraryFileOf(const QString& path);
// Only symbols the library itself defines count, not those of libraries it depends on.
int FindSymbol(LibraryHandle handle, const char* name, SymbolAddress& address);
int UnloadDynamicLibrary(LibraryHandle handle);
// The full path the library was loaded from, with links resolved where they still can be.
int ModulePath(LibraryHandle handle, QString& path);

// The loader's message for the last failure of the calls above on this thread.
QString LastLoaderMessage();

} // namespace platform
