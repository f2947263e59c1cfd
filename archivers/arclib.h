#pragma once

#include "archivers/archiverapi.h"
#include "platform/dynlib.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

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
    // optional <prefix>SetProgress is looked up too; missing, it is simply not used.
    int ResolveEntryPoints();
    // Calls the command entry point with the UTF-8 form of the command line. `output` must
    // hold ARCHIVER_OUTPUT_SIZE bytes; on return byte 4095 is NUL whatever the library wrote.
    // With a progress callback and a library that reports progress, the callback is
    // registered for this call only.
    int32_t Command(const QString& commandLine, char* output, ArchiverProgressFn progress = nullptr,
                    void* progressContext = nullptr);
    // True when the library reports progress and can be asked to stop.
    bool HasProgress() const { return m_pfnSetProgress != nullptr; }
    uint16_t QueryVersion() const;
    // The full path the library was loaded from; an errno-style code, 0 on success.
    int ModulePath(QString& path) const;

private:
    void* m_pOwner;
    QString m_strPath;
    QByteArray m_strPrefix;
    platform::LibraryHandle m_hModule = nullptr;
    ArchiverGetVersionFn m_pfnGetVersion = nullptr;
    ArchiverCommandFn m_pfnCommand = nullptr;
    ArchiverSetProgressFn m_pfnSetProgress = nullptr;
};
