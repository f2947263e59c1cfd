#pragma once

#include "archivers/archiverapi.h"
#include "platform/dynlib.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

// One loaded archiver library with its two entry points, and the optional progress entry
// point when the library has one. Made only by BindLibrary.
class CArcLib
{
public:
    CArcLib(void* hOwner, const QString& path, const QString& prefix);
    virtual ~CArcLib();
    CArcLib(const CArcLib&) = delete;
    CArcLib& operator=(const CArcLib&) = delete;

    // Loads the library from m_strPath; an errno-style code, 0 on success.
    int Load();
    // Looks up <prefix>GetVersion, then <prefix>; an errno-style code, 0 on success. The
    // optional <prefix>SetProgress, <prefix>List and <prefix>Repack are looked up too;
    // missing, they are simply not used.
    int ResolveEntryPoints();
    // Calls the command entry point with the UTF-8 form of the command line. `output` must
    // hold ARCHIVER_OUTPUT_SIZE bytes; on return byte 4095 is NUL whatever the library wrote.
    // With a progress callback and a library that reports progress, the callback is
    // registered for this call only.
    int32_t Command(const QString& commandLine, char* output, ArchiverProgressFn progress = nullptr,
                    void* progressContext = nullptr);
    // True when the library reports progress and can be asked to stop.
    bool HasProgress() const { return m_pfnSetProgress != nullptr; }

    // One entry of a listing: its path, size (ARCHIVER_SIZE_UNKNOWN when not given) and
    // ARCHIVER_KIND_*. False stops the listing.
    using ListEntryFn = std::function<bool(const QString& name, quint64 size, uint32_t kind)>;
    // The optional listing and streamed repack entry points (see archiverapi.h); each
    // registers the progress callback as Command does.
    bool HasList() const { return m_pfnList != nullptr; }
    int32_t List(const QString& commandLine, const ListEntryFn& entry, char* output, ArchiverProgressFn progress,
                 void* progressContext);
    // A plain source: its path and the name it takes; an archive: its extract command line.
    struct RepackSource
    {
        QString commandLine;
        QString path;
        QString name;
    };
    // Two bindings that give the same non-null identity stream each other's archives:
    // they are one loaded library.
    const void* RepackIdentity() const { return reinterpret_cast<const void*>(m_pfnRepack); }
    int32_t Repack(const QString& commandLine, const std::vector<RepackSource>& sources, char* output,
                   uint32_t& failed, ArchiverProgressFn progress, void* progressContext);
    uint16_t QueryVersion() const;
    // The full path the library was loaded from; an errno-style code, 0 on success.
    int ModulePath(QString& path) const;

private:
    template <typename Fn>
    void ResolveOptional(const char* suffix, Fn& function);
    // Runs `call` with the progress callback registered, when there is one.
    template <typename Call>
    int32_t WithProgress(ArchiverProgressFn progress, void* progressContext, char* output, const Call& call);

    void* m_pOwner;
    QString m_strPath;
    QByteArray m_strPrefix;
    platform::LibraryHandle m_hModule = nullptr;
    ArchiverGetVersionFn m_pfnGetVersion = nullptr;
    ArchiverCommandFn m_pfnCommand = nullptr;
    ArchiverSetProgressFn m_pfnSetProgress = nullptr;
    ArchiverListFn m_pfnList = nullptr;
    ArchiverRepackFn m_pfnRepack = nullptr;
};
