/*
 * Wraps one archiver library. The constructor only records names; Load then opens the module,
 * ResolveEntryPoints turns the prefix into function pointers, and Command and QueryVersion call
 * through them. Those calls test no pointer, so both earlier steps must have returned 0 first. The
 * destructor unloads the module.
 */
#include "archivers/arclib.h"

#include "platform/text.h"

#include <cerrno>

CArcLib::CArcLib(void* hOwner, const QString& path, const QString& prefix)
    : m_pOwner(hOwner)
    , m_strPath(path)
    , m_strPrefix(platform::ToNarrow(prefix))
{
}

CArcLib::~CArcLib()
{
    if (m_hModule && platform::UnloadDynamicLibrary(m_hModule) == 0)
        m_hModule = nullptr;
}

int CArcLib::Load()
{
    return platform::LoadDynamicLibrary(m_strPath, m_hModule);
}

int CArcLib::ResolveEntryPoints()
{
    if (!m_hModule)
        return ELIBBAD;
    if (!m_pfnGetVersion) {
        platform::SymbolAddress address = nullptr;
        if (const int code = platform::FindSymbol(m_hModule, (m_strPrefix + "GetVersion").constData(), address))
            return code;
        m_pfnGetVersion = reinterpret_cast<ArchiverGetVersionFn>(address);
    }
    if (!m_pfnCommand) {
        platform::SymbolAddress address = nullptr;
        if (const int code = platform::FindSymbol(m_hModule, m_strPrefix.constData(), address))
            return code;
        m_pfnCommand = reinterpret_cast<ArchiverCommandFn>(address);
    }
    // The lookup's code is not passed on: a library without this export still binds, and
    // HasProgress then answers false.
    if (!m_pfnSetProgress) {
        platform::SymbolAddress address = nullptr;
        if (platform::FindSymbol(m_hModule, (m_strPrefix + ARCHIVER_SET_PROGRESS_SUFFIX).constData(), address) == 0)
            m_pfnSetProgress = reinterpret_cast<ArchiverSetProgressFn>(address);
    }
    return 0;
}

int32_t CArcLib::Command(const QString& commandLine, char* output, ArchiverProgressFn progress, void* progressContext)
{
    // The named local keeps the converted bytes alive until the library returns, since only a
    // pointer into them is passed.
    const QByteArray narrow = platform::ToNarrow(commandLine);
    // Decided once, so that registering and removing stay paired; a callback given to a library
    // without the export is ignored.
    const bool reports = progress && m_pfnSetProgress;
    if (reports)
        m_pfnSetProgress(progress, progressContext);
    const int32_t result = m_pfnCommand(m_pOwner, narrow.constData(), output, ARCHIVER_OUTPUT_SIZE);
    if (reports)
        m_pfnSetProgress(nullptr, nullptr);
    output[ARCHIVER_OUTPUT_SIZE - 1] = '\0';
    return result;
}

uint16_t CArcLib::QueryVersion() const
{
    return m_pfnGetVersion();
}

int CArcLib::ModulePath(QString& path) const
{
    return m_hModule ? platform::ModulePath(m_hModule, path) : ELIBBAD;
}
