#include "platform/files.h"

#include "tests/support/tempfolder.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

namespace {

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
    const QByteArray content = Pattern(3 * 1024 * 1024 + 17);
    const QString source = folder.WriteFile(QStringLiteral("src.bin"), content);
    ::chmod(QFile::encodeName(source).constData(), 0750);
    const QString target = folder / QStringLiteral("copy.bin");

    ASSERT_EQ(platform::CopyFileReplacing(source, target), 0);
    EXPECT_EQ(ReadFileBytes(target), content);
    EXPECT_EQ(QFileInfo(target).permissions(), QFileInfo(source).permissions());
    EXPECT_EQ(QFileInfo(target).lastModified(), QFileInfo(source).lastModified());
}

TEST(CopyFileReplacing, ReplacesAFileAndALinkWithoutWritingThroughIt)
{
    CTestFolder folder;
    const QString source = folder.WriteFile(QStringLiteral("src.txt"), "new");
    const QString existing = folder.WriteFile(QStringLiteral("existing.txt"), "old and longer");
    ASSERT_EQ(platform::CopyFileReplacing(source, existing), 0);
    EXPECT_EQ(ReadFileBytes(existing), QByteArray("new"));

    const QString outside = folder.WriteFile(QStringLiteral("outside/precious.txt"), "keep me");
    const QString link = folder / QStringLiteral("link.txt");
    ASSERT_TRUE(QFile::link(outside, link));
    ASSERT_EQ(platform::CopyFileReplacing(source, link), 0);
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(ReadFileBytes(link), QByteArray("new"));
    EXPECT_EQ(ReadFileBytes(outside), QByteArray("keep me"));
}

TEST(CopyFileReplacing, ReportsErrnoOfTheFailure)
{
    CTestFolder folder;
    const QString source = folder.WriteFile(QStringLiteral("src.txt"), "x");
    EXPECT_EQ(platform::CopyFileReplacing(folder / QStringLiteral("missing"), folder / QStringLiteral("t")), ENOENT);
    EXPECT_EQ(platform::CopyFileReplacing(folder.MakeFolder(QStringLiteral("dir")), folder / QStringLiteral("t")), EISDIR);
    EXPECT_EQ(platform::CopyFileReplacing(source, folder / QStringLiteral("no/such/folder/t")), ENOENT);
    // A file standing where a folder is needed fails the same way for root.
    EXPECT_EQ(platform::CopyFileReplacing(source, source + QStringLiteral("/t")), ENOTDIR);
}

TEST(FileQueries, ExistenceSeesDanglingLinksAndKindsFollowLinks)
{
    CTestFolder folder;
    const QString file = folder.WriteFile(QStringLiteral("f"), "");
    const QString sub = folder.MakeFolder(QStringLiteral("sub"));
    const QString fifo = folder.MakeFifo(QStringLiteral("fifo"));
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
    ASSERT_EQ(writer.Commit(), 0);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}
