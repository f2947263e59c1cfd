#include "platform/dynlib.h"

#include "platform/elffile.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/programlayout.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

namespace platform {

namespace {

thread_local QString t_lastMessage;

int LoaderFailure(int savedErrno)
{
    const char* message = ::dlerror();
    t_lastMessage = message ? QString::fromUtf8(message) : QString();
    return savedErrno != 0 ? savedErrno : ELIBBAD;
}

link_map* LinkMapOf(LibraryHandle handle)
{
    link_map* map = nullptr;
    return ::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 ? map : nullptr;
}

} // namespace

QString LibraryFileOf(const QString& path)
{
    if (path.isEmpty() || path.contains(u'/'))
        return path;
    const QString folder = LibraryFolder();
    return !folder.isEmpty() && PathExists(folder + path) ? folder + path : path;
}

int LoadDynamicLibrary(const QString& path, LibraryHandle& handle)
{
    t_lastMessage.clear();
    // The path is loaded as configured: an empty one names no file (to the loader it
    // would mean the program itself, and to the library-folder search the folder).
    if (path.isEmpty())
        return ENOENT;
    const QString file = LibraryFileOf(path);
    // The loader opens whatever it is given: opening a FIFO would wait for a writer for
    // ever, and a device or socket is no library. A cut-off library would crash the
    // process inside the loader. Both are refused here; a missing file is left to the
    // loader's own message, and a bare name is the loader's to find among the system's
    // libraries.
    if (file.contains(u'/')) {
        if (const int code = CheckRegularFile(file); code == EISDIR || code == NOT_A_REGULAR_FILE)
            return code;
        if (CheckLoadableSegments(file) != 0) {
            t_lastMessage = QStringLiteral("%1: file too short").arg(file);
            return ELIBBAD;
        }
    }
    ::dlerror();
    errno = 0;
    const QByteArray name = EncodePath(file);
    void* loaded = ::dlopen(name.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!loaded) {
        int code = errno;
        // The loader keeps the errno of its own file operations to itself.
        struct stat st;
        if (code == 0 && file.contains(u'/') && ::stat(name.constData(), &st) != 0)
            code = errno;
        return LoaderFailure(code);
    }
    handle = loaded;
    return 0;
}

int FindSymbol(LibraryHandle handle, const char* name, SymbolAddress& address)
{
    t_lastMessage.clear();
    ::dlerror();
    void* symbol = ::dlsym(handle, name);
    if (!symbol) {
        const int code = LoaderFailure(0);
        if (t_lastMessage.isEmpty())
            t_lastMessage = QStringLiteral("%1: undefined symbol").arg(QString::fromUtf8(name));
        return code;
    }
    // dlsym also searches the libraries this one depends on; an export table holds only
    // the library's own names.
    Dl_info info;
    link_map* owner = nullptr;
    if (::dladdr1(symbol, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) == 0
        || owner != LinkMapOf(handle)) {
        t_lastMessage = QStringLiteral("%1: undefined symbol").arg(QString::fromUtf8(name));
        return ELIBBAD;
    }
    address = symbol;
    return 0;
}

int UnloadDynamicLibrary(LibraryHandle handle)
{
    ::dlerror();
    return ::dlclose(handle) == 0 ? 0 : LoaderFailure(0);
}

int ModulePath(LibraryHandle handle, QString& path)
{
    t_lastMessage.clear();
    ::dlerror();
    const link_map* map = LinkMapOf(handle);
    if (!map)
        return LoaderFailure(0);
    if (!map->l_name || !*map->l_name)
        return ELIBBAD;
    // A library whose file was moved after loading keeps the name it was loaded by.
    char resolved[PATH_MAX];
    path = DecodePath(::realpath(map->l_name, resolved) ? resolved : map->l_name);
    return 0;
}

QString LastLoaderMessage()
{
    return t_lastMessage;
}

} // namespace platform
