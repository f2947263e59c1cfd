#include "engine/workfolder.h"

#include "platform/files.h"
#include "tests/support/tempfolder.h"
#include "tests/support/unprivileged.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <memory>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// TMPDIR points at a test folder for the scope.
class CTmpdirScope
{
public:
    explicit CTmpdirScope(const QString& folder) : m_saved(qgetenv("TMPDIR")) { qputenv("TMPDIR", QFile::encodeName(folder)); }
    ~CTmpdirScope() { qputenv("TMPDIR", m_saved); }

private:
    QByteArray m_saved;
};

QStringList Entries(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    names.sort();
    return names;
}

} // namespace

TEST(WorkFolder, IsAFreshPrivateNumberedFolderUnderTmpdirWithAMarkerItsJobHolds)
{
    CTestFolder folder;
    const CTmpdirScope tmpdir(folder.Path());
    CWorkFolder first, second;
    ASSERT_EQ(first.Create(), 0);
    ASSERT_EQ(second.Create(), 0); // same second, same seed: the taken name is passed over

    for (const CWorkFolder* work : {&first, &second}) {
        const QString path = work->Path();
        ASSERT_TRUE(path.startsWith(folder.Path())) << path.toStdString();
        ASSERT_TRUE(path.endsWith(u'/'));
        bool ok = false;
        const QString number = path.mid(folder.Path().size()).chopped(1);
        EXPECT_TRUE(number.toInt(&ok) >= 0 && ok && number.toInt() <= 32767) << path.toStdString();
        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        const QString marker = folder / (QStringLiteral(".tessora-work-") + number);
        ASSERT_EQ(::lstat(QFile::encodeName(marker).constData(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        platform::CLockFile other;
        EXPECT_EQ(other.TakeOver(marker), EWOULDBLOCK);
    }
    EXPECT_NE(first.Path(), second.Path());

    folder.WriteFile(first.Path().mid(folder.Path().size()) + QStringLiteral("sub/file.txt"), "x");
    EXPECT_EQ(first.Remove(), 0);
    EXPECT_EQ(second.Remove(), 0);
    EXPECT_EQ(Entries(folder.Path()), QStringList());
}

TEST(WorkFolder, PassesOverEveryNumberAtWhichSomethingStands)
{
    // Every number but two is taken by a file, a dangling link or (a few, since folders are
    // slow to remove) a folder, and a live job holds the marker name of one of the two: the
    // new work folder can only be the other one, whatever the clock seeds.
    CTestFolder folder;
    const CTmpdirScope tmpdir(folder.Path());
    constexpr int kFree = 20000;
    constexpr int kMarkerHeld = 30000;
    for (int number = 0; number <= 32767; ++number) {
        const QByteArray path = QFile::encodeName(folder / QString::number(number));
        if (number == kFree || number == kMarkerHeld)
            continue;
        if (number % 1000 == 0)
            ASSERT_EQ(::mkdir(path.constData(), 0700), 0);
        else if (number % 2 == 1)
            ASSERT_EQ(::close(::creat(path.constData(), 0600)), 0);
        else
            ASSERT_EQ(::symlink("nowhere", path.constData()), 0);
    }
    platform::CLockFile held;
    ASSERT_EQ(held.Create(folder / QStringLiteral(".tessora-work-30000")), 0);
    CWorkFolder work;
    EXPECT_EQ(work.Create(), 0);
    EXPECT_EQ(work.Path(), folder / QStringLiteral("20000/"));
    EXPECT_TRUE(QFileInfo(work.Path()).isDir());
    EXPECT_EQ(work.Remove(), 0);
}

// What a killed job leaves goes with the next job; nothing that is not certainly a dead
// job's work folder of this user is touched.
TEST(WorkFolder, TheNextJobRemovesOnlyWhatKilledJobsLeft)
{
    CTestFolder folder;
    ::chmod(QFile::encodeName(folder.Path()).constData(), 0777);
    const CTmpdirScope tmpdir(folder.Path());
    const auto relative = [&](const QString& path) { return path.mid(folder.Path().size()).chopped(1); };
    // Jobs that end together without removing anything, as killed ones: their locks go.
    // (Had they ended one by one, each next job would have removed the last one's.)
    std::vector<std::unique_ptr<CWorkFolder>> killedJobs;
    const auto killedJob = [&](const QByteArray& content) {
        killedJobs.push_back(std::make_unique<CWorkFolder>());
        EXPECT_EQ(killedJobs.back()->Create(), 0);
        const QString path = killedJobs.back()->Path();
        folder.WriteFile(relative(path) + QStringLiteral("/deep/er/file.txt"), content);
        return relative(path);
    };
    QStringList expected;

    const QString killed = killedJob("killed");
    ::chmod(QFile::encodeName(folder / killed + QStringLiteral("/deep")).constData(), 0500);
    CWorkFolder running;
    ASSERT_EQ(running.Create(), 0);
    folder.WriteFile(relative(running.Path()) + QStringLiteral("/file.txt"), "running");
    expected << relative(running.Path()) << QStringLiteral(".tessora-work-") + relative(running.Path());

    // Its folder was replaced since the job was killed: the new one is somebody else's.
    const QString replaced = killedJob("replaced");
    ASSERT_EQ(::rename(QFile::encodeName(folder / replaced).constData(), QFile::encodeName(folder / QStringLiteral("moved")).constData()), 0);
    folder.MakeFolder(replaced);
    expected << replaced << QStringLiteral("moved");

    // A link stands where its folder was, to a folder elsewhere.
    const QString linked = killedJob("linked");
    ASSERT_EQ(::rename(QFile::encodeName(folder / linked).constData(), QFile::encodeName(folder / QStringLiteral("elsewhere")).constData()), 0);
    ASSERT_TRUE(QFile::link(folder / QStringLiteral("elsewhere"), folder / linked));
    expected << linked << QStringLiteral("elsewhere");

    // Killed before its marker named the folder: the folder at that number may be anybody's.
    folder.WriteFile(QStringLiteral(".tessora-work-101"), "");
    folder.WriteFile(QStringLiteral("101/file.txt"), "whose?");
    expected << QStringLiteral("101");

    // Names of the kind, but not of our making.
    folder.WriteFile(QStringLiteral(".tessora-work-102"), "something else\n");
    folder.WriteFile(QStringLiteral("102/file.txt"), "x");
    expected << QStringLiteral(".tessora-work-102") << QStringLiteral("102");
    ASSERT_TRUE(QFile::link(folder / QStringLiteral(".tessora-work-") + killed, folder / QStringLiteral(".tessora-work-103")));
    folder.WriteFile(QStringLiteral("103/file.txt"), "x");
    expected << QStringLiteral(".tessora-work-103") << QStringLiteral("103");
    folder.WriteFile(QStringLiteral(".tessora-work-0104"), "");
    expected << QStringLiteral(".tessora-work-0104");
    folder.WriteFile(QStringLiteral("105/file.txt"), "numbered, without a marker");
    expected << QStringLiteral("105");

    // Another user's dead job (only root can make one here).
    if (::geteuid() == 0) {
        CUnprivilegedScope user;
        const QString foreign = killedJob("another user's");
        expected << foreign << QStringLiteral(".tessora-work-") + foreign;
    }

    killedJobs.clear();
    RemoveLeftWorkFolders(folder.Path());
    CWorkFolder next;
    ASSERT_EQ(next.Create(), 0);
    expected << relative(next.Path()) << QStringLiteral(".tessora-work-") + relative(next.Path());
    expected.sort();
    EXPECT_EQ(Entries(folder.Path()), expected);
    EXPECT_EQ(ReadFileBytes(running.Path() + QStringLiteral("file.txt")), QByteArray("running"));
    EXPECT_EQ(ReadFileBytes(folder / QStringLiteral("elsewhere/deep/er/file.txt")), QByteArray("linked"));
    EXPECT_EQ(ReadFileBytes(folder / QStringLiteral("101/file.txt")), QByteArray("whose?"));
    EXPECT_EQ(next.Remove(), 0);
    EXPECT_EQ(running.Remove(), 0);
}

TEST(NewFileNameRefusal, RefusesTakenNamesAndWhatIsNoFileName)
{
    CTestFolder folder;
    const QString work = folder.MakeFolder(QStringLiteral("work"));
    folder.WriteFile(QStringLiteral("work/same.txt"), "x");
    folder.MakeFolder(QStringLiteral("work/sub"));
    folder.WriteFile(QStringLiteral("escape.txt"), "outside"); // taken one level up only
    struct Case { const char* name; const char* refusal; };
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
        EXPECT_EQ(NewFileNameRefusal(TakenIn(work), QString::fromUtf8(c.name)), QString::fromUtf8(c.refusal)) << c.name;
}

TEST(WorkFolder, ReportsAMissingTemporaryFolder)
{
    CTestFolder folder;
    const CTmpdirScope tmpdir(folder / QStringLiteral("missing"));
    CWorkFolder work;
    EXPECT_EQ(work.Create(), ENOENT);
    EXPECT_TRUE(work.Path().isEmpty());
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
