#include "engine/workfolder.h"

#include "platform/files.h"
#include "tests/support/tempfolder.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

TEST(CreateWorkFolder, MakesAFreshPrivateNumberedFolderUnderTmpdir)
{
    CTestFolder folder;
    const QByteArray saved = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(folder.Path()));
    QString first, second;
    ASSERT_EQ(CreateWorkFolder(first), 0);
    ASSERT_EQ(CreateWorkFolder(second), 0); // same second, same seed: the taken name is passed over
    qputenv("TMPDIR", saved);

    for (const QString& path : {first, second}) {
        ASSERT_TRUE(path.startsWith(folder.Path())) << path.toStdString();
        ASSERT_TRUE(path.endsWith(u'/'));
        bool ok = false;
        const int number = path.mid(folder.Path().size()).chopped(1).toInt(&ok);
        EXPECT_TRUE(ok && number >= 0 && number <= 32767) << path.toStdString();
        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    EXPECT_NE(first, second);
}

TEST(CreateWorkFolder, ReportsAMissingTemporaryFolder)
{
    CTestFolder folder;
    const QByteArray saved = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(folder / QStringLiteral("missing")));
    QString path;
    EXPECT_EQ(CreateWorkFolder(path), ENOENT);
    EXPECT_TRUE(path.isEmpty());
    qputenv("TMPDIR", saved);
}

TEST(RemoveFolderTree, LeavesAFolderOutsideLinkedFromInside)
{
    CTestFolder folder;
    const QString outside = folder.WriteFile(QStringLiteral("home/documents/thesis.txt"), "years of work");
    const QString work = folder.MakeFolder(QStringLiteral("work"));
    folder.WriteFile(QStringLiteral("work/extracted/readme.txt"), "x");
    ASSERT_TRUE(QFile::link(folder / QStringLiteral("home"), work + QStringLiteral("extracted/home")));

    EXPECT_EQ(RemoveFolderTree(work), 0);
    EXPECT_FALSE(platform::PathExists(work));
    EXPECT_EQ(ReadFileBytes(outside), QByteArray("years of work"));
}
