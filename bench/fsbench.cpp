// Runs one file-system operation of the engine so that a script can time it against the
// system's own tools:
//   tessora_fsbench populate FOLDER COUNT   makes COUNT small files in nested folders
//   tessora_fsbench remove FOLDER           RemoveFolderTree
//   tessora_fsbench copy SOURCE TARGET      CopyFileReplacing
#include "engine/workfolder.h"
#include "platform/files.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int Populate(const QString& folder, int count)
{
    // 100 files per folder, 100 folders per parent: the shape of an unpacked source tree.
    if (const int code = platform::CreateFolder(folder))
        return code;
    QString current;
    for (int i = 0; i < count; ++i) {
        if (i % 100 == 0) {
            const QString group = folder + QStringLiteral("/g%1").arg(i / 10000);
            if (i % 10000 == 0 && platform::CreateFolder(group) != 0)
                return 1;
            current = group + QStringLiteral("/d%1").arg(i / 100);
            if (const int code = platform::CreateFolder(current))
                return code;
        }
        const QString file = current + QStringLiteral("/f%1.txt").arg(i);
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(QByteArray("small file ") + QByteArray::number(i)) < 0)
            return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "populate") == 0)
        return Populate(QString::fromUtf8(argv[2]), std::atoi(argv[3]));
    if (argc == 3 && std::strcmp(argv[1], "remove") == 0) {
        QString folder = QString::fromUtf8(argv[2]);
        if (!folder.endsWith(u'/'))
            folder += u'/';
        const int code = RemoveFolderTree(folder);
        if (code)
            std::fprintf(stderr, "RemoveFolderTree: %s\n", std::strerror(code));
        return code ? 1 : 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "copy") == 0) {
        const int code = platform::CopyFileReplacing(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]));
        if (code)
            std::fprintf(stderr, "CopyFileReplacing: %s\n", std::strerror(code));
        return code ? 1 : 0;
    }
    std::fprintf(stderr, "usage: tessora_fsbench populate FOLDER COUNT | remove FOLDER | copy SOURCE TARGET\n");
    return 2;
}
