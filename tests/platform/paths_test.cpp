/*
 * Checks how paths are split, judged as file names and made absolute, and where the temporary and
 * program folders are found. The first two tests use plain strings whose files need not exist. The
 * others depend on state shared by the whole process, namely the current directory, TMPDIR and the
 * program folder override, so each changes it, checks the answers and puts it back.
 */
#include "platform/paths.h"

#include "tests/support/tempfolder.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cerrno>

TEST(Paths, FileNameAndExtension)
{
    struct Case { const char* path; const char* name; const char* ext; };
    // The extension is what follows the last dot of the file name, not of the path: "/a.b/noext"
    // has none. A leading dot counts, so ".hidden" gives "hidden", and a dot at the end gives the
    // same empty result as no dot.
    const Case cases[] = {
        {"/a/b/archive.zip", "archive.zip", "zip"},
        {"archive.tar.gz", "archive.tar.gz", "gz"},
        {"/a.b/noext", "noext", ""},
        {"/a/b/", "", ""},
        {"trailing.", "trailing.", ""},
        {".hidden", ".hidden", "hidden"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::FileNameOf(QString::fromUtf8(c.path)), QString::fromUtf8(c.name)) << c.path;
        EXPECT_EQ(platform::ExtensionOf(QString::fromUtf8(c.path)), QString::fromUtf8(c.ext)) << c.path;
    }
}

TEST(Paths, AFileNameHoldsNoSlashOrNulAndIsNotADotName)
{
    struct Case { QString name; bool valid; };
    // Only one or two dots alone are refused; three make an ordinary name. A NUL would end the
    // name early in system calls, turning the last entry into "a".
    const Case cases[] = {
        {QStringLiteral("a.txt"), true},
        {QStringLiteral("...") , true},
        {QStringLiteral(".hidden"), true},
        {QStringLiteral(" "), true},
        {QString(), false},
        {QStringLiteral("."), false},
        {QStringLiteral(".."), false},
        {QStringLiteral("a/b"), false},
        {QStringLiteral("../x"), false},
        {QStringLiteral("x/"), false},
        {QStringLiteral("a") + QChar(0) + QStringLiteral("b"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::IsFileName(c.name), c.valid) << c.name;
}

TEST(Paths, AbsolutePathResolvesAgainstTheCurrentDirectory)
{
    CTestFolder folder;
    const QString saved = QDir::currentPath();
    ASSERT_EQ(platform::SetCurrentDirectory(folder.Path()), 0);
    QString current;
    // The expected paths are built from what the system reports, as it may spell the folder
    // differently, for example with links resolved.
    ASSERT_EQ(platform::CurrentDirectory(current), 0);

    QString absolute;
    EXPECT_EQ(platform::AbsolutePath(QStringLiteral("out.zip"), absolute), 0);
    EXPECT_EQ(absolute, current + QStringLiteral("/out.zip"));
    // The ".." takes back "sub" and the "." drops out, leaving "x/y.7z". Neither folder exists
    // here, so the result cannot depend on finding them.
    EXPECT_EQ(platform::AbsolutePath(QStringLiteral("sub/../x/./y.7z"), absolute), 0);
    EXPECT_EQ(absolute, current + QStringLiteral("/x/y.7z"));
    EXPECT_EQ(platform::AbsolutePath(QStringLiteral("/abs/./z.zip"), absolute), 0);
    EXPECT_EQ(absolute, QStringLiteral("/abs/z.zip"));
    EXPECT_NE(platform::AbsolutePath(QString(), absolute), 0);
    // The result would not fit in PATH_MAX: an error, and the output stays as it was.
    const QString deep = folder.MakeDeepFolder(3900);
    ASSERT_EQ(platform::SetCurrentDirectory(deep), 0);
    // A marker value, so that any write to the output by the failing call would show.
    absolute = QStringLiteral("unchanged");
    EXPECT_EQ(platform::AbsolutePath(QString(300, u'x'), absolute), ENAMETOOLONG);
    EXPECT_EQ(absolute, QStringLiteral("unchanged"));

    // Later tests in this process must not start inside the test's own folder.
    ASSERT_EQ(platform::SetCurrentDirectory(saved), 0);
}

TEST(Paths, TempFolderFollowsTmpdirOnlyWhenAbsolute)
{
    const QByteArray saved = qgetenv("TMPDIR");
    QString folder;
    qputenv("TMPDIR", "/var/tmp");
    EXPECT_EQ(platform::TempFolder(folder), 0);
    // The variable has no slash at its end, but the result must.
    EXPECT_EQ(folder, QStringLiteral("/var/tmp/"));
    qputenv("TMPDIR", "relative/tmp");
    // A relative value is no error: the answer falls back to the same folder as when the variable
    // is not set.
    EXPECT_EQ(platform::TempFolder(folder), 0);
    EXPECT_EQ(folder, QStringLiteral("/tmp/"));
    qunsetenv("TMPDIR");
    EXPECT_EQ(platform::TempFolder(folder), 0);
    EXPECT_EQ(folder, QStringLiteral("/tmp/"));
    // An unset variable was saved as an empty array; in that case it stays unset.
    if (!saved.isEmpty())
        qputenv("TMPDIR", saved);
}

TEST(Paths, ProgramFolderIsTheExecutablesFolderUnlessOverridden)
{
    const QString real = platform::ProgramFolder();
    EXPECT_TRUE(real.endsWith(u'/'));
    // Finding a known file there shows that the folder is the real one and not just a well-formed
    // path.
    EXPECT_TRUE(QFileInfo::exists(real + QStringLiteral("platform_tests")));
    platform::SetProgramFolderForTesting(QStringLiteral("/some/where"));
    EXPECT_EQ(platform::ProgramFolder(), QStringLiteral("/some/where/"));
    // An empty path takes the override away again, which the next check confirms.
    platform::SetProgramFolderForTesting(QString());
    EXPECT_EQ(platform::ProgramFolder(), real);
}
