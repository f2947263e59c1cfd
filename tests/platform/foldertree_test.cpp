#include "platform/foldertree.h"

#include "platform/files.h"
#include "tests/support/tempfolder.h"
#include "tests/support/unprivileged.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

TEST(RemoveTree, RemovesLinksAsLinksAndLeavesTheirTargets)
{
    CTestFolder folder;
    const QString outsideDir = folder.MakeFolder(QStringLiteral("outside"));
    const QString outsideFile = folder.WriteFile(QStringLiteral("outside/keep.txt"), "keep");
    const QString tree = folder.MakeFolder(QStringLiteral("tree"));
    folder.WriteFile(QStringLiteral("tree/a/b/c/deep.txt"), "deep");
    folder.WriteFile(QStringLiteral("tree/top.txt"), "top");
    folder.MakeFolder(QStringLiteral("tree/empty"));
    ASSERT_TRUE(QFile::link(outsideDir, tree + QStringLiteral("link-to-folder")));
    ASSERT_TRUE(QFile::link(outsideFile, tree + QStringLiteral("a/link-to-file")));
    ASSERT_TRUE(QFile::link(tree + QStringLiteral("gone"), tree + QStringLiteral("dangling")));

    EXPECT_EQ(platform::RemoveTree(tree), 0);
    EXPECT_FALSE(platform::PathExists(tree));
    EXPECT_TRUE(QFileInfo(outsideDir).isDir());
    EXPECT_EQ(ReadFileBytes(outsideFile), QByteArray("keep"));
}

TEST(RemoveTree, RefusesALinkGivenAsTheFolder)
{
    CTestFolder folder;
    const QString target = folder.MakeFolder(QStringLiteral("target"));
    folder.WriteFile(QStringLiteral("target/file"), "x");
    const QString link = folder / QStringLiteral("link");
    ASSERT_TRUE(QFile::link(target, link));

    EXPECT_EQ(platform::RemoveTree(link + u'/'), ENOTDIR);
    EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("file")));
    EXPECT_EQ(platform::RemoveTree(folder / QStringLiteral("missing/")), ENOENT);
}

TEST(RemoveTree, StopsAtTheFirstFailureAndKeepsTheFolder)
{
    CTestFolder folder;
    ::chmod(QFile::encodeName(folder.Path()).constData(), 0777);
    const QString tree = folder / QStringLiteral("tree/");
    {
        CUnprivilegedScope user;
        ASSERT_EQ(platform::CreateFolder(tree), 0);
        ASSERT_EQ(platform::CreateFolder(tree + QStringLiteral("locked")), 0);
        QFile file(tree + QStringLiteral("locked/file"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        ::chmod(QFile::encodeName(tree + QStringLiteral("locked")).constData(), 0555);

        EXPECT_EQ(platform::RemoveTree(tree), EACCES);
        EXPECT_TRUE(QFileInfo::exists(tree + QStringLiteral("locked/file")));
        ::chmod(QFile::encodeName(tree + QStringLiteral("locked")).constData(), 0755);
        EXPECT_EQ(platform::RemoveTree(tree), 0);
    }
    EXPECT_FALSE(platform::PathExists(tree));
}
