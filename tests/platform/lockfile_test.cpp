/*
 * Exercises platform::CLockFile and platform::OwnFolderIdentity on real files in a temporary
 * folder. A lock is obtained by Create, for a new file, or by TakeOver, for one that a former
 * holder left; Write, Read and Remove then act on the file held. The tests follow a lock through
 * destruction and a killed process, and check which kinds of file and folder are refused.
 */
#include "platform/lockfile.h"

#include "tests/support/tempfolder.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(LockFile, IsHeldWhileItsHolderLivesHoweverTheHolderEnds)
{
    CTestFolder folder;
    const QString path = folder / QStringLiteral("lock");
    {
        platform::CLockFile held;
        ASSERT_EQ(held.Create(path), 0);
        ASSERT_EQ(held.Write("first"), 0);
        // Shorter than the first text on purpose: without truncation the file would read "2ndst".
        ASSERT_EQ(held.Write("2nd"), 0);
        platform::CLockFile other;
        // Create fails because the file exists, TakeOver because it is locked. Both objects live
        // in one process, so a lock owned by the process, like those of fcntl with F_SETLK, would
        // not conflict here.
        EXPECT_EQ(other.Create(path), EEXIST);
        EXPECT_EQ(other.TakeOver(path), EWOULDBLOCK);
    }
    // Released: the file stays for the next holder, with what it said.
    platform::CLockFile next;
    ASSERT_EQ(next.TakeOver(path), 0);
    QByteArray content;
    ASSERT_EQ(next.Read(content, 100), 0);
    EXPECT_EQ(content, QByteArray("2nd"));
    EXPECT_EQ(next.Remove(), 0);
    EXPECT_FALSE(QFile::exists(path));

    // A process killed while it holds one leaves it free.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        platform::CLockFile mine;
        // SIGKILL runs no destructor, so the lock has to be freed by the kernel. If Create or
        // Write fails, the child exits normally and WIFSIGNALED below reports it.
        if (mine.Create(path) == 0 && mine.Write("killed") == 0)
            ::raise(SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(next.TakeOver(path), 0);
    // The second argument limits the length: 3 bytes of "killed" are "kil".
    ASSERT_EQ(next.Read(content, 3), 0);
    EXPECT_EQ(content, QByteArray("kil"));
    EXPECT_EQ(next.Remove(), 0);
}

TEST(LockFile, OnlyARegularFileOfItsOwnUserIsTakenOver)
{
    CTestFolder folder;
    const QString target = folder.WriteFile(QStringLiteral("target"), "x");
    ASSERT_TRUE(QFile::link(target, folder / QStringLiteral("link")));
    folder.MakeFifo(QStringLiteral("fifo"));
    folder.MakeFolder(QStringLiteral("folder"));
    struct Row { const char* name; int code; };
    std::vector<Row> rows = {{"link", EPERM}, {"fifo", EPERM}, {"folder", EPERM}, {"missing", ENOENT}};
    // Giving a file to another owner takes root, so this row exists for root alone.
    if (::geteuid() == 0) {
        const QString foreign = folder.WriteFile(QStringLiteral("foreign"), "x");
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
        rows.push_back({"foreign", EPERM});
    }
    for (const Row& row : rows) {
        platform::CLockFile lock;
        EXPECT_EQ(lock.TakeOver(folder / QString::fromUtf8(row.name)), row.code) << row.name;
        // After a refused TakeOver nothing is held, so Remove must fail and leave the file in
        // place.
        EXPECT_EQ(lock.Remove(), EBADF) << row.name;
    }
    EXPECT_TRUE(QFile::exists(folder / QStringLiteral("link")));
    EXPECT_EQ(ReadFileBytes(target), QByteArray("x"));
}

TEST(OwnFolderIdentity, NamesOnlyAFolderOfItsOwnUserStandingThereItself)
{
    CTestFolder folder;
    const QString real = folder.MakeFolder(QStringLiteral("real"));
    ASSERT_TRUE(QFile::link(folder / QStringLiteral("real"), folder / QStringLiteral("link")));
    folder.WriteFile(QStringLiteral("file"), "x");
    QByteArray identity, again;
    ASSERT_EQ(platform::OwnFolderIdentity(real, identity), 0);
    // Without the slash at the end the folder has the same identity.
    ASSERT_EQ(platform::OwnFolderIdentity(real.chopped(1), again), 0);
    EXPECT_EQ(identity, again);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(real).constData(), &st), 0);
    // Device and inode in decimal, joined by a colon, for example "2050:131".
    EXPECT_EQ(identity, QByteArray::number(quint64(st.st_dev)) + ':' + QByteArray::number(quint64(st.st_ino)));

    QByteArray none;
    // Both spellings matter: with the slash, a plain lookup would reach the folder behind the
    // link.
    EXPECT_EQ(platform::OwnFolderIdentity(folder / QStringLiteral("link/"), none), ENOTDIR);
    EXPECT_EQ(platform::OwnFolderIdentity(folder / QStringLiteral("link"), none), ENOTDIR);
    EXPECT_EQ(platform::OwnFolderIdentity(folder / QStringLiteral("file"), none), ENOTDIR);
    EXPECT_EQ(platform::OwnFolderIdentity(folder / QStringLiteral("missing/"), none), ENOENT);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(real).constData(), 65534, 65534), 0);
        EXPECT_EQ(platform::OwnFolderIdentity(real, none), EPERM);
    }
    // One array serves all the failing calls, so none of them may have written to it.
    EXPECT_TRUE(none.isEmpty());
}
