/*
 * Checks copying, reading, path queries and atomic writing on real files in temporary folders. The
 * calls return 0, an errno value or NOT_A_REGULAR_FILE, and most tests then read the target back
 * to see what was really left on disk. Links, FIFOs, sockets and devices appear as sources or
 * targets, where a careless open could block, never end or write to the wrong file. The atomic
 * writer is used in the order Open, Write, Commit, and the target must stay as it was until
 * Commit.
 */
#include "platform/files.h"

#include "tests/support/tempfolder.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Derives each byte from its index, so every run gives the same content: index 1 gives 7919 >> 3 =
// 989, stored as 0xDD. The product is unsigned because it passes 2^32 for large files, where a
// signed one would overflow. Only bits 3 to 10 reach the byte, so the bytes repeat every 2048
// positions.
QByteArray Pattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((unsigned(i) * 7919u) >> 3);
    return bytes;
}

} // namespace

TEST(CopyFileReplacing, CopiesContentModeAndTime)
{
    CTestFolder folder;
    // The odd length of 3145745 bytes is no multiple of any even buffer size, so a copy in such
    // pieces ends with a partial one.
    const QByteArray content = Pattern(3 * 1024 * 1024 + 17);
    const QString source = folder.WriteFile(QStringLiteral("src.bin"), content);
    ::chmod(QFile::encodeName(source).constData(), 0750);
    const QString target = folder / QStringLiteral("copy.bin");

    ASSERT_EQ(platform::CopyFileReplacing(source, target), 0);
    EXPECT_EQ(ReadFileBytes(target), content);
    // Mode 0750 is not what a new file usually gets, so equal permissions show that the copy
    // carried them over.
    EXPECT_EQ(QFileInfo(target).permissions(), QFileInfo(source).permissions());
    EXPECT_EQ(QFileInfo(target).lastModified(), QFileInfo(source).lastModified());
}

TEST(CopyFileReplacing, ReplacesAFileAndALinkWithoutWritingThroughIt)
{
    CTestFolder folder;
    const QString source = folder.WriteFile(QStringLiteral("src.txt"), "new");
    const QString existing = folder.WriteFile(QStringLiteral("existing.txt"), "old and longer");
    // The old content has 14 bytes and the new one 3, so a target that was overwritten but not
    // shortened would keep a visible tail.
    ASSERT_EQ(platform::CopyFileReplacing(source, existing), 0);
    EXPECT_EQ(ReadFileBytes(existing), QByteArray("new"));

    const QString outside = folder.WriteFile(QStringLiteral("outside/precious.txt"), "keep me");
    const QString link = folder / QStringLiteral("link.txt");
    ASSERT_TRUE(QFile::link(outside, link));
    ASSERT_EQ(platform::CopyFileReplacing(source, link), 0);
    // The link itself must be replaced by a file; the file it led to is checked last.
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(ReadFileBytes(link), QByteArray("new"));
    EXPECT_EQ(ReadFileBytes(outside), QByteArray("keep me"));
}

TEST(CopyFileReplacing, ReportsErrnoOfTheFailure)
{
    CTestFolder folder;
    const QString source = folder.WriteFile(QStringLiteral("src.txt"), "x");
    EXPECT_EQ(platform::CopyFileReplacing(folder / QStringLiteral("missing"), folder / QStringLiteral("t")), ENOENT);
    // A folder as the source has its own code, EISDIR, and not the NOT_A_REGULAR_FILE that a FIFO
    // or device gives.
    EXPECT_EQ(platform::CopyFileReplacing(folder.MakeFolder(QStringLiteral("dir")), folder / QStringLiteral("t")), EISDIR);
    // Missing folders on the way to the target are not created.
    EXPECT_EQ(platform::CopyFileReplacing(source, folder / QStringLiteral("no/such/folder/t")), ENOENT);
    // A file standing where a folder is needed fails the same way for root.
    EXPECT_EQ(platform::CopyFileReplacing(source, source + QStringLiteral("/t")), ENOTDIR);
}

TEST(CopyFileReplacing, RefusesWhatIsNoRegularFileAndReadsSizelessFilesToTheirEnd)
{
    CTestFolder folder;
    const QString fifo = folder / QStringLiteral("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // A writer holds the FIFO open with data waiting: it is refused all the same.
    const int writer = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK);
    // On Linux, O_RDWR opens a FIFO at once, while O_WRONLY with O_NONBLOCK would fail for want of
    // a reader.
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "data", 4), 4);
    const QString socket = folder / QStringLiteral("socket");
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the array holds; the address was zeroed, so the path stays
    // terminated.
    std::strncpy(address.sun_path, QFile::encodeName(socket).constData(), sizeof address.sun_path - 1);
    // Binding is enough to create the socket's file; nothing needs to listen or connect.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    QByteArray version;
    // This file reports size 0 but has content, so the read must go on to the end of the data. The
    // result is the expected content for the last row.
    ASSERT_EQ(platform::ReadRegularFile(QStringLiteral("/proc/version"), 1 << 20, version), 0);
    ASSERT_FALSE(version.isEmpty());

    struct Row { const char* name; QString source; int code; platform::FileKind kind; };
    const Row rows[] = {
        {"FIFO with a writer", fifo, platform::NOT_A_REGULAR_FILE, platform::FileKind::Fifo},
        {"character device", QStringLiteral("/dev/zero"), platform::NOT_A_REGULAR_FILE, platform::FileKind::Device},
        {"socket", socket, platform::NOT_A_REGULAR_FILE, platform::FileKind::Socket},
        {"file whose size says 0", QStringLiteral("/proc/version"), 0, platform::FileKind::Regular},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString target = folder / QStringLiteral("copy");
        EXPECT_EQ(platform::CopyFileReplacing(row.source, target), row.code);
        EXPECT_EQ(platform::KindOf(row.source), row.kind);
        // A refused copy must leave nothing at the target. All rows share one target name, so it
        // is unlinked after each row to keep this check independent of the rows before.
        EXPECT_EQ(platform::PathExists(target), row.code == 0);
        if (row.code == 0) {
            EXPECT_EQ(ReadFileBytes(target), version);
        }
        ::unlink(QFile::encodeName(target).constData());
    }
    ::close(writer);
    ::close(listener);
}

TEST(CopyFileReplacing, ReplacesAFifoAtTheTargetWithoutWaitingOnIt)
{
    CTestFolder folder;
    const QString source = folder.WriteFile(QStringLiteral("src.txt"), "content");
    const QString target = folder / QStringLiteral("clash");
    ASSERT_EQ(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
    // A reader, so that a copy writing into the FIFO fails this test instead of hanging it.
    const int reader = ::open(QFile::encodeName(target).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(platform::CopyFileReplacing(source, target), 0);
    ::close(reader);
    // A copy that wrote into the FIFO would leave its kind as Fifo.
    EXPECT_EQ(platform::KindOf(target), platform::FileKind::Regular);
    EXPECT_EQ(ReadFileBytes(target), QByteArray("content"));
}

TEST(FileQueries, ExistenceSeesDanglingLinksAndKindsFollowLinks)
{
    CTestFolder folder;
    const QString file = folder.WriteFile(QStringLiteral("f"), "");
    const QString sub = folder.MakeFolder(QStringLiteral("sub"));
    const QString fifo = folder.MakeFifo(QStringLiteral("fifo"));
    // Makes a link and gives back its path, so it can be called inside the table below. It uses
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    const auto link = [&](const QString& target, const char* name) {
        const QString path = folder / QString::fromLatin1(name);
        EXPECT_TRUE(QFile::link(target, path));
        return path;
    };
    struct Case
    {
        QString path;
        bool exists;
        bool regular;
        bool folder;
    };
    // The existence column is about the path itself, the other two about what it leads to. A
    // dangling link is therefore true, false, false, and so is a FIFO, which exists but is neither
    // a regular file nor a folder.
    const Case cases[] = {
        {file, true, true, false},
        {link(file, "to-file"), true, true, false},
        {sub, true, false, true},
        {link(sub, "to-sub"), true, false, true},
        {fifo, true, false, false},
        {link(fifo, "to-fifo"), true, false, false},
        {link(folder / QStringLiteral("nowhere"), "dangling"), true, false, false},
        {folder / QStringLiteral("missing"), false, false, false},
        {QString(), false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::PathExists(c.path), c.exists) << c.path.toStdString();
        EXPECT_EQ(platform::IsRegularFile(c.path), c.regular) << c.path.toStdString();
        EXPECT_EQ(platform::IsFolder(c.path), c.folder) << c.path.toStdString();
    }
}

TEST(AtomicFileWriter, TargetChangesOnlyOnCommit)
{
    CTestFolder folder;
    const QString target = folder.WriteFile(QStringLiteral("settings.ini"), "old");
    {
        // Goes out of scope without Commit, which must discard both the written half and the file
        // that held it.
        platform::CAtomicFileWriter writer;
        ASSERT_EQ(writer.Open(target), 0);
        ASSERT_EQ(writer.Write("half"), 0);
    }
    EXPECT_EQ(ReadFileBytes(target), QByteArray("old"));
    QStringList names;
    ASSERT_EQ(platform::ListFolder(folder.Path(), names), 0);
    EXPECT_EQ(names, QStringList{QStringLiteral("settings.ini")}); // no stray new file

    platform::CAtomicFileWriter writer;
    ASSERT_EQ(writer.Open(target), 0);
    ASSERT_EQ(writer.Write("new content"), 0);
    ASSERT_EQ(writer.Commit(), 0);
    EXPECT_EQ(ReadFileBytes(target), QByteArray("new content"));
}

TEST(AtomicFileWriter, ReplacedFileKeepsItsModeWithOwnerWrite)
{
    CTestFolder folder;
    const QString target = folder.WriteFile(QStringLiteral("ro.ini"), "old");
    ::chmod(QFile::encodeName(target).constData(), 0444);
    platform::CAtomicFileWriter writer;
    ASSERT_EQ(writer.Open(target), 0);
    // Nothing was written; committing alone is enough to show which mode the new file gets.
    ASSERT_EQ(writer.Commit(), 0);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    // The old mode 0444 plus the owner's write bit 0200 gives 0644.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}
