/*
 * Makes a uniquely named temporary folder and creates files, folders, pipes and sockets in it by
 * appending relative names to its stored path. The folder goes with the object, so returned paths
 * are of use only while it lives. Checks are EXPECTs, so a helper still returns its path after a
 * failed one.
 */
#include "tests/support/tempfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

CTestFolder::CTestFolder()
    : m_dir(QDir::tempPath() + QStringLiteral("/tessora-test-XXXXXX"))
{
    EXPECT_TRUE(m_dir.isValid());
    m_strPath = m_dir.path() + u'/';
}

QString CTestFolder::WriteFile(const QString& relative, const QByteArray& content) const
{
    const QString path = m_strPath + relative;
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
    // The file is closed on return, which flushes the content before the caller uses the path.
    return path;
}

QString CTestFolder::MakeFolder(const QString& relative) const
{
    const QString path = m_strPath + relative;
    EXPECT_TRUE(QDir().mkpath(path));
    return path.endsWith(u'/') ? path : path + u'/';
}

QString CTestFolder::MakeFifo(const QString& relative) const
{
    const QString path = m_strPath + relative;
    EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0) << path.toStdString();
    return path;
}

QString CTestFolder::MakeSocket(const QString& relative) const
{
    const QString path = m_strPath + relative;
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, to leave room for the final NUL; the zeroed address and the shorter copy
    // below keep the name terminated.
    EXPECT_LT(size_t(name.size()), sizeof address.sun_path) << path.toStdString();
    std::strncpy(address.sun_path, name.constData(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // Binding is what creates the socket's file.
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path.toStdString();
    // The socket's file stays when nobody listens on it any more.
    ::close(fd);
    return path;
}

QString CTestFolder::MakeDeepFolder(int length) const
{
    QString relative;
    // Each round adds 101 characters: from a path of 30, a length of 300 takes three rounds and
    // ends at 333.
    while (m_strPath.size() + relative.size() < length)
        relative += QString(100, u'd') + u'/';
    return MakeFolder(relative);
}

QByteArray ReadFileBytes(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives the same result as an empty one.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}
