#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class CArcLib;

constexpr int32_t LIBOP_EXTRACT = 1;
constexpr int32_t LIBOP_ARCHIVE = 2;

// The configuration of one archiver library. Copies share the bound library without
// owning it: only ClearLibraries deletes a CArcLib.
class CLibInfo
{
public:
    QString m_strExt;            // comma-separated extensions without the dot
    int32_t m_nOperation = 0;    // LIBOP_EXTRACT | LIBOP_ARCHIVE
    QString m_strPath;           // library file name or path, as configured
    QString m_strPrefix;         // command entry point; version entry point: prefix + "GetVersion"
    QString m_strExtractCmdLine; // extraction template (%1 %2 %3)
    QString m_strArchiveCmdLine; // compression template (%1 %2 %3)
    CArcLib* m_pArcLib = nullptr; // bound library, not owned
};

// The library registry: record order decides which library serves an extension.
using CLibInfoArray = QList<CLibInfo>;

// How registry operations reach the user: the owner window's native handle, handed to the
// libraries they bind, and the function that shows an OK message owned by that window.
struct CLibraryHost
{
    void* hOwner = nullptr;
    std::function<void(const QString&)> showMessage;
};

// Appends the trimmed, non-empty entries of a comma-separated list, skipping entries
// already present under the ASCII case rule.
void SplitExtensionList(const QString& list, QStringList& entries);

// The first record in registry order with the operation bit whose list holds the
// extension (ASCII case rule), bound first; nullptr when none serves it. A record whose
// library could not be bound comes back with m_pArcLib null (the message was shown).
CLibInfo* FindLibrary(CLibInfoArray& registry, const QString& extension, int32_t operation, const CLibraryHost& host);
// The index of that record without binding it; -1 when none serves the extension.
qsizetype FindLibraryIndex(const CLibInfoArray& registry, const QString& extension, int32_t operation);
// Loads the record's library unless bound; always returns the record.
CLibInfo* BindLibrary(CLibInfoArray& registry, qsizetype index, const CLibraryHost& host);
// Deletes every bound library (unloading it) and empties the registry.
void ClearLibraries(CLibInfoArray& registry);

// The system's text for an errno value, trimmed, then the code in parentheses: "text(2)".
QString GetSystemErrorText(int code);
// Why a file operation on `path` failed with `code`: what stands there when it is a FIFO,
// device or socket, else GetSystemErrorText.
QString FileFailureReason(const QString& path, int code);
