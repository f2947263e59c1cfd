/*
 * Builds real folder trees in a temporary folder, runs platform::RemoveTree on them and checks
 * both the code it returns and what is left on disk. Where access rights matter, the user's steps
 * run in blocks that hold a CUnprivilegedScope, while entries of another owner are made outside
 * those blocks, so the order and nesting of the blocks decide who owns what. Targets of links lie
 * outside the tree, so that following a link would show as damage there.
 */
#include "platform/foldertree.h"

#include "platform/files.h"
#include "tests/support/tempfolder.h"
#include "tests/support/unprivileged.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

TEST(RemoveTree, RemovesLinksAsLinksAndLeavesTheirTargets)
{
    CTestFolder folder;
    const QString outsideDir = folder.MakeFolder(QStringLiteral("outside"));
    const QString outsideFile = folder.WriteFile(QStringLiteral("outside/keep.txt"), "keep");
    // The path ends in a slash, which the joins below rely on.
    const QString tree = folder.MakeFolder(QStringLiteral("tree"));
    folder.WriteFile(QStringLiteral("tree/a/b/c/deep.txt"), "deep");
    folder.WriteFile(QStringLiteral("tree/top.txt"), "top");
    folder.MakeFolder(QStringLiteral("tree/empty"));
    // Following this link would delete outside/keep.txt.
    ASSERT_TRUE(QFile::link(outsideDir, tree + QStringLiteral("link-to-folder")));
    ASSERT_TRUE(QFile::link(outsideFile, tree + QStringLiteral("a/link-to-file")));
    // Points at nothing, so a check that follows links would report it as absent; left behind, it
    // would keep the tree from being removed.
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

    // With a slash at the end, path lookup goes through the link to its target. The refusal has to
    // cover this spelling too.
    EXPECT_EQ(platform::RemoveTree(link + u'/'), ENOTDIR);
    EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("file")));
    EXPECT_EQ(platform::RemoveTree(folder / QStringLiteral("missing/")), ENOENT);
}

TEST(RemoveTree, StopsAtTheFirstFailureAndKeepsTheFolder)
{
    // An ordinary user cannot give a file of the tree another owner.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a folder of another owner";
    // Opened to everyone because the tree is created below by the unprivileged user.
    CTestFolder folder;
    ::chmod(QFile::encodeName(folder.Path()).constData(), 0777);
    const QString tree = folder / QStringLiteral("tree/");
    {
        CUnprivilegedScope user;
        ASSERT_EQ(platform::CreateFolder(tree), 0);
    }
    // A folder of another owner inside the user's tree: its file cannot be removed.
    folder.WriteFile(QStringLiteral("tree/foreign/file"), "x");
    {
        CUnprivilegedScope user;
        // Deleting a file needs write permission on the folder that holds it, and foreign belongs
        // to root.
        EXPECT_EQ(platform::RemoveTree(tree), EACCES);
    }
    EXPECT_TRUE(QFileInfo::exists(tree + QStringLiteral("foreign/file")));
    // Run as root again, the same call succeeds: the failed attempt left a tree that can still be
    // removed.
    EXPECT_EQ(platform::RemoveTree(tree), 0);
    EXPECT_FALSE(platform::PathExists(tree));
}

TEST(RemoveTree, AFolderThatCannotBeListedIsStillRemovedWhenEmpty)
{
    struct Row { const char* name; bool empty; int code; };
    const Row rows[] = {
        {"empty: removed, and the rest of the tree with it", true, 0},
        {"not empty: the removal stops there", false, ENOTEMPTY},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // An ordinary user's own closed folder is opened and emptied: only root can make one
        // of another owner that stays full.
        if (!row.empty && ::geteuid() != 0)
            continue;
        CTestFolder folder;
        ::chmod(QFile::encodeName(folder.Path()).constData(), 0777);
        const QString tree = folder / QStringLiteral("tree/");
        {
            CUnprivilegedScope user;
            ASSERT_EQ(platform::CreateFolder(tree), 0);
            // A sibling of the closed folder, so that success also needs the removal to go on past
            // the one it could not list.
            ASSERT_EQ(platform::CreateFolder(tree + QStringLiteral("later")), 0);
        }
        // Another owner's folder that the user may neither list nor change.
        const QString closed = folder.MakeFolder(QStringLiteral("tree/closed"));
        if (!row.empty)
            folder.WriteFile(QStringLiteral("tree/closed/file"), "x");
        ::chmod(QFile::encodeName(closed).constData(), 0);
        {
            CUnprivilegedScope user;
            // Removing an empty folder needs rights on its parent, which the user owns, and not on
            // the folder itself. With a file inside, the system refuses with ENOTEMPTY, and that
            // code has to come through.
            EXPECT_EQ(platform::RemoveTree(tree), row.code);
        }
        // The tree survives in the non-empty row alone. There the folder gets its rights back
        // afterwards, so that it can be opened for clean-up.
        EXPECT_EQ(platform::PathExists(tree), !row.empty);
        ::chmod(QFile::encodeName(closed).constData(), 0700);
    }
}

TEST(RemoveTree, GivesTheOwnerTheRightsRemovalNeedsOnFoldersOfTheTree)
{
    struct Row { const char* name; mode_t mode; };
    // With 0555 and 0500 the owner can list and enter a folder but not delete from it; with 0 not
    // even that.
    const Row rows[] = {{"0555", 0555}, {"0500", 0500}, {"0000", 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CTestFolder folder;
        ::chmod(QFile::encodeName(folder.Path()).constData(), 0777);
        const QString tree = folder / QStringLiteral("tree/");
        // The target of a/link. Its mode 0555 differs from what removal needs, so a chmod that
        // went through the link would show in the check at the end.
        const QString outside = folder.MakeFolder(QStringLiteral("outside"));
        ::chmod(QFile::encodeName(outside).constData(), 0555);
        {
            CUnprivilegedScope user;
            ASSERT_EQ(platform::CreateFolder(tree), 0);
            ASSERT_EQ(platform::CreateFolder(tree + QStringLiteral("a")), 0);
            ASSERT_EQ(platform::CreateFolder(tree + QStringLiteral("a/b")), 0);
            for (const QString& name : {QStringLiteral("a/b/file"), QStringLiteral("a/file")}) {
                QFile file(tree + name);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            }
            ASSERT_TRUE(QFile::link(outside, tree + QStringLiteral("a/link")));
            // Deepest first, the tree's own top last, as an extraction leaves them.
            for (const QString& name : {QStringLiteral("a/b"), QStringLiteral("a"), QString()})
                ASSERT_EQ(::chmod(QFile::encodeName(tree + name).constData(), row.mode), 0);

            EXPECT_EQ(platform::RemoveTree(tree), 0);
        }
        EXPECT_FALSE(platform::PathExists(tree));
        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(outside).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0555u); // never changed through a link
    }
}

TEST(RemoveTree, RemovesTreesDeeperThanTheDescriptorLimit)
{
    // A chain of 300 folders with a file at every level, and side chains of 90 at two depths
    // that are reached only after climbing back through folders closed on the way down.
    CTestFolder folder;
    const QString tree = folder / QStringLiteral("tree/");
    // Each round creates the folder, puts a file in it and then appends the name, which must end
    // in a slash. A depth of 3 from tree/ makes tree/, tree/d/ and tree/d/d/. A failed ASSERT
    // leaves just this lambda, not the test.
    const auto makeChain = [](QString level, int depth, const QString& name) {
        for (int i = 0; i < depth; ++i) {
            ASSERT_EQ(platform::CreateFolder(level), 0);
            QFile file(level + QStringLiteral("f"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            level += name;
        }
    };
    // Has to come first: the side chains start in folders 100 and 200 levels down that this call
    // makes.
    makeChain(tree, 300, QStringLiteral("d/"));
    for (const int depth : {100, 200})
        makeChain(tree + QStringLiteral("d/").repeated(depth) + QStringLiteral("e/"), 90, QStringLiteral("e/"));

    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit lowered = saved;
    // Fewer descriptors than the 300 levels, so holding one open per level would fail. Lowering
    // just the soft limit lets an ordinary process raise it again.
    lowered.rlim_cur = 128;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    // Kept in a variable so that the old limit is back before anything is checked.
    const int code = platform::RemoveTree(tree);
    ::setrlimit(RLIMIT_NOFILE, &saved);

    EXPECT_EQ(code, 0);
    EXPECT_FALSE(platform::PathExists(tree));
}
