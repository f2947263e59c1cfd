#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cerrno>

// Files and folders. Functions that wrap a system call return its errno value, 0 on
// success.
namespace platform {

// What stands at a path, links followed; None when nothing can be read there.
enum class FileKind { None, Regular, Folder, Fifo, Device, Socket };
FileKind KindOf(const QString& path);

// True when anything (file, folder, link, even a dangling one) stands at the path.
bool PathExists(const QString& path);
// True for a folder or a link to one.
bool IsFolder(const QString& path);
// True for a regular file or a link to one: not a folder, FIFO, device or socket.
bool IsRegularFile(const QString& path);

// The size of a regular file (links followed).
int RegularFileSize(const QString& path, quint64& size);
// The bytes an ordinary user may still write on the file system that holds `path`.
int FreeSpace(const QString& path, quint64& bytes);

int CreateFolder(const QString& path);
int RemoveEmptyFolder(const QString& path);
int DeleteFile(const QString& path);
// Names of the folder's entries without "." and "..", in the order the system gives.
int ListFolder(const QString& folder, QStringList& names);

// The result for a FIFO, socket or device where a regular file is needed (a folder may
// give its own EISDIR). The system has no errno of its own for this; ENODEV is the one
// fallocate(2) gives for the same reason.
constexpr int NOT_A_REGULAR_FILE = ENODEV;

// Looks at what stands at a path (links followed) without opening it: 0 for a regular
// file, EISDIR for a folder, NOT_A_REGULAR_FILE for a FIFO, device or socket, else the
// errno of the look.
int CheckRegularFile(const QString& path);

// Copies a regular file with the kernel's copy_file_range, replacing the target; a file
// whose size says 0 is read to its end. Any other source is refused without opening or
// waiting on it: a folder with EISDIR, a FIFO, device or socket with NOT_A_REGULAR_FILE.
// A link, FIFO or device standing at the target is replaced, never written through. The
// copy keeps the source's permission bits and modification time.
int CopyFileReplacing(const QString& source, const QString& target);

// Reads a regular file whole. Nothing but a regular file is opened, and opening never
// waits, so a FIFO or a device can neither block nor feed endless bytes. A file of more
// than maxBytes fails with EFBIG, also one whose size said less (such as those of /proc,
// which say 0 and are read to their end).
int ReadRegularFile(const QString& path, qint64 maxBytes, QByteArray& content);
// Gives the owner write permission, which a file needs before the program rewrites it.
int AddOwnerWrite(const QString& path);

// Writes a file as a whole or not at all: the bytes go into a new file beside the target,
// which takes the target's place only on Commit, after it reached the disk. Destroying
// an uncommitted writer removes the new file and leaves the target as it was.
//
// Where no new file may be made beside the target (a folder without write permission),
// a regular target the user may write is rewritten in place instead: Commit reserves the
// room first, so that a full disk still leaves the old content, and a failure while
// writing leaves the new text cut after its last line feed.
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
    // True when the last failure of Commit came while the bytes went into the file (a
    // write, or the close after writing), false when from reserving room, flushing to the
    // disk or renaming.
    bool FailedWhileWriting() const { return m_bWriteFailed; }

private:
    int OpenInPlace();
    int CommitInPlace();
    void Discard();

    QByteArray m_target;
    QByteArray m_temp;
    QByteArray m_pending; // in place: the whole text, written by Commit
    int m_fd = -1;
    bool m_bInPlace = false;
    bool m_bWriteFailed = false;
};

} // namespace platform
