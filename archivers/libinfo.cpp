#include "archivers/libinfo.h"

#include "archivers/arclib.h"
#include "platform/asciicase.h"
#include "platform/dynlib.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "resources/stringtable.h"

#include <QSet>

namespace {

QString ErrorTextWithCode(const QString& text, int code)
{
    return QStringLiteral("%1(%2)").arg(text.trimmed()).arg(code);
}

} // namespace

// The first spelling wins: "zip, ZIP,,lzh" appended to an empty list gives "zip" and "lzh".
// Entries already in the list count as seen, so several lists can be merged by repeated calls.
void SplitExtensionList(const QString& list, QStringList& entries)
{
    // Entries seen so far, folded: a list from a registry file may be very long, and
    // comparing each entry with all before it would take quadratic time.
    QSet<QString> known;
    for (const QString& entry : std::as_const(entries))
        known.insert(platform::AsciiToLower(entry));
    for (const QStringView token : QStringView(list).tokenize(u',', Qt::SkipEmptyParts)) {
        const QStringView entry = token.trimmed();
        // SkipEmptyParts drops only parts of zero length; a part made of spaces becomes empty
        // after trimming.
        if (entry.isEmpty())
            continue;
        const QString name = entry.toString();
        const QString folded = platform::AsciiToLower(name);
        if (!known.contains(folded)) {
            known.insert(folded);
            entries.append(name);
        }
    }
}

CLibInfo* FindLibrary(CLibInfoArray& registry, const QString& extension, int32_t operation, const CLibraryHost& host)
{
    const qsizetype index = FindLibraryIndex(registry, extension, operation);
    return index < 0 ? nullptr : BindLibrary(registry, index, host);
}

qsizetype FindLibraryIndex(const CLibInfoArray& registry, const QString& extension, int32_t operation)
{
    for (qsizetype i = 0; i < registry.size(); ++i) {
        if (!(registry[i].m_nOperation & operation))
            continue;
        QStringList entries;
        SplitExtensionList(registry[i].m_strExt, entries);
        for (const QString& entry : entries) {
            if (platform::AsciiEqualNoCase(entry, extension))
                return i;
        }
    }
    return -1;
}

CLibInfo* BindLibrary(CLibInfoArray& registry, qsizetype index, const CLibraryHost& host)
{
    CLibInfo& info = registry[index];
    if (info.m_pArcLib)
        return &info;
    info.m_pArcLib = new CArcLib(host.hOwner, info.m_strPath, info.m_strPrefix);
    int messageId = IDS_LIB_LOAD_FAILED;
    int code = info.m_pArcLib->Load();
    if (code == 0) {
        messageId = IDS_LIB_INIT_FAILED;
        code = info.m_pArcLib->ResolveEntryPoints();
    }
    if (code == 0)
        return &info;
    // The loader's own message says more than errno's text (which file, which symbol).
    const QString loaderMessage = platform::LastLoaderMessage();
    const QString reason = loaderMessage.isEmpty() ? FileFailureReason(platform::LibraryFileOf(info.m_strPath), code) : ErrorTextWithCode(loaderMessage, code);
    if (host.showMessage)
        host.showMessage(FormatResString(messageId, {info.m_strPath}) + QStringLiteral("\r\n") + reason);
    delete info.m_pArcLib;
    info.m_pArcLib = nullptr;
    return &info;
}

void ClearLibraries(CLibInfoArray& registry)
{
    for (CLibInfo& info : registry) {
        delete info.m_pArcLib;
        info.m_pArcLib = nullptr;
    }
    registry.clear();
}

QString GetSystemErrorText(int code)
{
    const QString text = platform::ErrnoText(code).trimmed();
    return text.isEmpty() ? QStringLiteral("(%1)").arg(code) : ErrorTextWithCode(text, code);
}

QString FileFailureReason(const QString& path, int code)
{
    switch (platform::KindOf(path)) {
    case platform::FileKind::Fifo:
        return LoadResString(IDS_SOURCE_IS_FIFO);
    case platform::FileKind::Device:
        return LoadResString(IDS_SOURCE_IS_DEVICE);
    case platform::FileKind::Socket:
        return LoadResString(IDS_SOURCE_IS_SOCKET);
    default:
        return GetSystemErrorText(code);
    }
}
