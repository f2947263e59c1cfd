/*
 * Checks the work-folder functions on the real file system: making a numbered folder under TMPDIR,
 * judging a new file name and removing a whole tree. Every test builds its scene in a CTestFolder
 * of its own. CreateWorkFolder takes no parent argument, so its tests set TMPDIR, which belongs to
 * the whole process, and put the saved value back after the call.
 */
#include "engine/workfolder.h"

#include "platform/files.h"
#include "tests/support/tempfolder.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
        // Path() ends with a slash, so mid() leaves "123/" of "<parent>/123/" and chopped(1)
        // leaves "123". Anything but a plain number there makes ok false.
        const int number = path.mid(folder.Path().size()).chopped(1).toInt(&ok);
        EXPECT_TRUE(ok && number >= 0 && number <= 32767) << path.toStdString();
        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    EXPECT_NE(first, second);
}

TEST(CreateWorkFolder, PassesOverEveryNumberAtWhichSomethingStands)
{
    // Every number but one is taken by a file, a dangling link or (a few, since folders are
    // slow to remove) a folder: the new work folder can only be that one, whatever the clock
    // seeds.
    CTestFolder folder;
    const QByteArray saved = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(folder.Path()));
    constexpr int kFree = 20000;
    for (int number = 0; number <= 32767; ++number) {
        const QByteArray path = QFile::encodeName(folder / QString::number(number));
        if (number == kFree)
            continue;
        // Multiples of 1000 must be tested first, as they are even and would become links: 3000 is
        // a folder, 3001 a file, 3002 a link. A dangling link looks absent to a check that follows
        // links, yet its name is taken. If creat() fails, close(-1) fails too, so one assertion
        // covers both.
        if (number % 1000 == 0)
            ASSERT_EQ(::mkdir(path.constData(), 0700), 0);
        else if (number % 2 == 1)
            ASSERT_EQ(::close(::creat(path.constData(), 0600)), 0);
        else
            ASSERT_EQ(::symlink("nowhere", path.constData()), 0);
    }
    QString path;
    EXPECT_EQ(CreateWorkFolder(path), 0);
    qputenv("TMPDIR", saved);
    EXPECT_EQ(path, folder / QStringLiteral("20000/"));
    EXPECT_TRUE(QFileInfo(path).isDir());
}

TEST(NewFileNameRefusal, RefusesTakenNamesAndWhatIsNoFileName)
{
    CTestFolder folder;
    const QString work = folder.MakeFolder(QStringLiteral("work"));
    folder.WriteFile(QStringLiteral("work/same.txt"), "x");
    folder.MakeFolder(QStringLiteral("work/sub"));
    folder.WriteFile(QStringLiteral("escape.txt"), "outside"); // taken one level up only
    struct Case { const char* name; const char* refusal; };
    // An empty refusal means the name is accepted. "../escape.txt" does exist, but gets the
    // message for unusable names, so the form of a name outweighs whether something stands there.
    const Case cases[] = {
        {"new.txt", ""},
        {"Same.txt", ""}, // another file name
        {"same.txt", "same.txt はすでに存在しています。"},
        {"sub", "sub はすでに存在しています。"},
        {"../escape.txt", "../escape.txt はファイル名として使用できません。"},
        {"../new.txt", "../new.txt はファイル名として使用できません。"},
        {"sub/new.txt", "sub/new.txt はファイル名として使用できません。"},
        {".", ". はファイル名として使用できません。"},
        {"..", ".. はファイル名として使用できません。"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NewFileNameRefusal(work, QString::fromUtf8(c.name)), QString::fromUtf8(c.refusal)) << c.name;
}

TEST(CreateWorkFolder, ReportsAMissingTemporaryFolder)
{
    CTestFolder folder;
    const QByteArray saved = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(folder / QStringLiteral("missing")));
    QString path;
    // The result is an errno value, 0 for success, and the path stays empty on failure.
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
    // link() takes the target first. A removal that followed this link would go from
    // work/extracted/home into home and delete the thesis; only the link itself may go.
    ASSERT_TRUE(QFile::link(folder / QStringLiteral("home"), work + QStringLiteral("extracted/home")));

    EXPECT_EQ(RemoveFolderTree(work), 0);
    EXPECT_FALSE(platform::PathExists(work));
    EXPECT_EQ(ReadFileBytes(outside), QByteArray("years of work"));
}
