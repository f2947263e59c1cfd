#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A fresh folder for one test, removed with everything in it afterwards.
class CTestFolder
{
public:
    CTestFolder();
    // The folder's path with a trailing "/".
    QString Path() const { return m_strPath; }
    QString operator/(const QString& name) const { return m_strPath + name; }

    // Writes a file (creating its parent folders) and returns its full path.
    QString WriteFile(const QString& relative, const QByteArray& content) const;
    QString MakeFolder(const QString& relative) const;
    // Makes a named pipe (FIFO) and returns its full path.
    QString MakeFifo(const QString& relative) const;
    // Makes a UNIX socket's file (nobody listens on it) and returns its full path.
    QString MakeSocket(const QString& relative) const;
    // A folder nested so deep in this one that its path (with its trailing "/") is at least
    // `length` bytes long; every name stays below the system's limit of 255 bytes.
    QString MakeDeepFolder(int length) const;

private:
    QTemporaryDir m_dir;
    QString m_strPath;
};

QByteArray ReadFileBytes(const QString& path);
