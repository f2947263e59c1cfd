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
    ResolveOptional(ARCHIVER_SET_PROGRESS_SUFFIX, m_pfnSetProgress);
    ResolveOptional(ARCHIVER_LIST_SUFFIX, m_pfnList);
    ResolveOptional(ARCHIVER_REPACK_SUFFIX, m_pfnRepack);
    return 0;
}

template <typename Fn>
void CArcLib::ResolveOptional(const char* suffix, Fn& function)
{
    platform::SymbolAddress address = nullptr;
    if (!function && platform::FindSymbol(m_hModule, (m_strPrefix + suffix).constData(), address) == 0)
        function = reinterpret_cast<Fn>(address);
}

template <typename Call>
int32_t CArcLib::WithProgress(ArchiverProgressFn progress, void* progressContext, char* output, const Call& call)
{
    const bool reports = progress && m_pfnSetProgress;
    if (reports)
        m_pfnSetProgress(progress, progressContext);
    const int32_t result = call();
    if (reports)
        m_pfnSetProgress(nullptr, nullptr);
    output[ARCHIVER_OUTPUT_SIZE - 1] = '\0';
    return result;
}

int32_t CArcLib::Command(const QString& commandLine, char* output, ArchiverProgressFn progress, void* progressContext)
{
    const QByteArray narrow = platform::ToNarrow(commandLine);
    return WithProgress(progress, progressContext, output, [&] {
        return m_pfnCommand(m_pOwner, narrow.constData(), output, ARCHIVER_OUTPUT_SIZE);
    });
}

namespace {

int32_t PassListEntry(void* context, const char* name, uint64_t size, uint32_t kind)
{
    const CArcLib::ListEntryFn& entry = *static_cast<const CArcLib::ListEntryFn*>(context);
    return entry(QString::fromUtf8(name), size, kind) ? 0 : 1;
}

} // namespace

int32_t CArcLib::List(const QString& commandLine, const ListEntryFn& entry, char* output, ArchiverProgressFn progress,
                      void* progressContext)
{
    const QByteArray narrow = platform::ToNarrow(commandLine);
    return WithProgress(progress, progressContext, output, [&] {
        return m_pfnList(m_pOwner, narrow.constData(), PassListEntry, const_cast<ListEntryFn*>(&entry), output,
                         ARCHIVER_OUTPUT_SIZE);
    });
}

int32_t CArcLib::Repack(const QString& commandLine, const std::vector<RepackSource>& sources, char* output,
                        uint32_t& failed, ArchiverProgressFn progress, void* progressContext)
{
    const QByteArray narrow = platform::ToNarrow(commandLine);
    std::vector<QByteArray> texts;
    texts.reserve(sources.size() * 3);
    std::vector<ArchiverRepackSource> passed;
    passed.reserve(sources.size());
    auto keep = [&texts](const QString& text) -> const char* {
        if (text.isNull())
            return nullptr;
        texts.push_back(platform::ToNarrow(text));
        return texts.back().constData();
    };
    for (const RepackSource& source : sources)
        passed.push_back({keep(source.commandLine), keep(source.path), keep(source.name)});
    failed = uint32_t(passed.size());
    return WithProgress(progress, progressContext, output, [&] {
        return m_pfnRepack(m_pOwner, narrow.constData(), passed.data(), uint32_t(passed.size()), output,
                           ARCHIVER_OUTPUT_SIZE, &failed);
    });
}

uint16_t CArcLib::QueryVersion() const
{
    return m_pfnGetVersion();
}

int CArcLib::ModulePath(QString& path) const
{
    return m_hModule ? platform::ModulePath(m_hModule, path) : ELIBBAD;
}
