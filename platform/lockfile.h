#pragma once

#include <QByteArray>
#include <QString>

// Lock files: a small file that says a live process uses something. The process holds a
// lock on it (flock) while the object lives; the system ends the lock with the process
// however it ends (SIGKILL, a power cut), so a file whose lock is free was left by a
// process that is gone. Functions return an errno value, 0 on success.
namespace platform {

class CLockFile
{
public:
    CLockFile() = default;
    // Ends the lock; the file stays.
    ~CLockFile();
    CLockFile(const CLockFile&) = delete;
    CLockFile& operator=(const CLockFile&) = delete;

    // Makes a new empty file at `path`, locked from before any other process can take it
    // over. EEXIST when something stands there or another process took it meanwhile.
    int Create(const QString& path);
    // Takes over the file at `path` when its maker is gone: a regular file (not a link)
    // of this process's user whose lock is free. EWOULDBLOCK while a live process holds
    // it, EPERM when it is another user's or no regular file, ENOENT when it is gone.
    int TakeOver(const QString& path);

    // The file's content (at most `maxBytes`), and replacing it.
    int Read(QByteArray& content, qint64 maxBytes) const;
    int Write(const QByteArray& content);
    // Removes the file, then ends the lock: no other process has taken it over meanwhile.
    int Remove();
    // Ends the lock; the file stays.
    void Release();

private:
    // Holds the locked file open at `fd` when `code` is 0, else closes it; returns `code`.
    int Hold(int fd, const QByteArray& path, int code);

    QByteArray m_path;
    int m_fd = -1;
};

// The identity (device and inode) of a folder of this process's user, standing at `path`
// itself, not through a link: ENOTDIR for anything else, EPERM for another user's.
int OwnFolderIdentity(const QString& path, QByteArray& identity);

} // namespace platform
