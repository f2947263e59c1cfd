#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Files and folders. Functions that wrap a system call return its errno value, 0 on
// success.
namespace platform {

// True when anything (file, folder, link, even a dangling one) stands at the path.
bool PathExists(const QString& path);
// True for a folder or a link to one.
bool IsFolder(const QString& path);
// True for a regular file or a link to one: not a folder, FIFO, device or socket.
bool IsRegularFile(const QString& path);

int CreateFolder(const QString& path);
int RemoveEmptyFolder(const QString& path);
int DeleteFile(const QString& path);
// Names of the folder's entries without "." and "..", in the order the system gives.
int ListFolder(const QString& folder, QStringList& names);

// Copies a regular file with the kernel's copy_file_range, replacing the target. A link
// standing at the target is replaced, never written through. The copy keeps the
// source's permission bits and modification time.
int CopyFileReplacing(const QString& source, const QString& target);

int ReadWholeFile(const QString& path, QByteArray& content);
// Gives the owner write permission, which a file needs before the program rewrites it.
int AddOwnerWrite(const QString& path);

// Writes a file as a whole or not at all: the bytes go into a new file beside the target,
// which takes the target's place only on Commit, after it reached the disk. Destroying
// an uncommitted writer removes the new file and leaves the target as it was.
class CAtomicFileWriter
{
public:
    CAtomicFileWriter() = default;
    ~CAtomicFileWriter();
    CAtomicFileWriter(const CAtomicFileWriter&) = delete;
    CAtomicFileWriter& operator=(const CAtomicFileWriter&) = delete;

    int Open(const QString& target);
    int Write(const QByteArray& bytes);
    int Commit();

private:
    void Discard();

    QByteArray m_target;
    QByteArray m_temp;
    int m_fd = -1;
};

} // namespace platform
