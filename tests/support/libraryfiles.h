#pragma once

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cstring>
#include <link.h>

// True while the process has the library file mapped, that is, loaded.
inline bool IsMapped(const QString& libraryPath)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return maps.readAll().contains(QFile::encodeName(QFileInfo(libraryPath).canonicalFilePath()));
}

// A library of this machine cut off where its last loadable segment starts: its headers
// still name the segment, but the file no longer holds it. The loader, asked to map it,
// would crash the process on first touching that segment.
inline QByteArray CutBeforeLastSegment(const QByteArray& library)
{
    ElfW(Ehdr) header;
    if (size_t(library.size()) < sizeof header)
        return QByteArray();
    std::memcpy(&header, library.constData(), sizeof header);
    qsizetype cut = 0;
    for (int i = 0; i < header.e_phnum; ++i) {
        ElfW(Phdr) segment;
        const size_t at = header.e_phoff + size_t(i) * header.e_phentsize;
        if (at + sizeof segment > size_t(library.size()))
            return QByteArray();
        std::memcpy(&segment, library.constData() + at, sizeof segment);
        if (segment.p_type == PT_LOAD && segment.p_filesz > 0)
            cut = qsizetype(segment.p_offset);
    }
    return library.left(cut);
}
