#include "ui/libsettings/prefixdiscovery.h"

#include "platform/dynlib.h"
#include "platform/elffile.h"
#include "platform/text.h"

#include <QSet>

namespace {

const QString VERSION_SUFFIX = QStringLiteral("GetVersion");

// Every name that ends in "GetVersion" looks its prefix up among all the names. A set of
// the names answers that at once, with the same candidates as a scan of the table, so a
// library of thousands of exports answers quickly.
QStringList CandidatesOf(const QStringList& names)
{
    const QSet<QString> exported(names.cbegin(), names.cend());
    QStringList candidates;
    for (const QString& name : names) {
        if (!name.endsWith(VERSION_SUFFIX))
            continue;
        const QString prefix = name.chopped(VERSION_SUFFIX.size());
        if (exported.contains(prefix))
            candidates.append(prefix);
    }
    return candidates;
}

} // namespace

int FindPrefixCandidates(const QString& path, QStringList& candidates)
{
    platform::LibraryHandle handle = nullptr;
    if (const int code = platform::LoadDynamicLibrary(path, handle))
        return code;
    QString file;
    QList<QByteArray> exports;
    if (platform::ModulePath(handle, file) != 0 || platform::ReadExportedFunctionNames(file, exports) != 0)
        exports.clear();
    platform::UnloadDynamicLibrary(handle);

    QStringList names;
    names.reserve(exports.size());
    for (const QByteArray& name : std::as_const(exports))
        names.append(platform::FromNarrow(name.constData(), name.size()));
    candidates = CandidatesOf(names);
    return 0;
}
