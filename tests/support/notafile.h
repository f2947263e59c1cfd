#pragma once

#include "tests/support/tempfolder.h"

#include <QList>
#include <QString>

// Paths that name no regular file, each with the reason the program gives for it: a FIFO
// and a socket made in `folder`, and /dev/zero.
struct CNotAFile
{
    const char* name;
    QString path;
    QString reason;
    bool fifo; // opening it would wait for a writer
};

inline QList<CNotAFile> NotAFileCases(const CTestFolder& folder)
{
    return {
        {"FIFO", folder.MakeFifo(QStringLiteral("libfifo.so")), QStringLiteral("通常のファイルではなく、名前付きパイプ（FIFO）です。"), true},
        {"socket", folder.MakeSocket(QStringLiteral("libsocket.so")), QStringLiteral("通常のファイルではなく、ソケットです。"), false},
        {"character device", QStringLiteral("/dev/zero"), QStringLiteral("通常のファイルではなく、デバイスファイルです。"), false},
    };
}
