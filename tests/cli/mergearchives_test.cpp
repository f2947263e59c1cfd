// The batch command with the program folder's own registry and archiver library: several
// archives of different formats and plain files merged into one archive.
#include "tests/support/tempfolder.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

int RunTool(const QString& program, const QStringList& args, const QString& workingDirectory, QString* out = nullptr)
{
    QProcess process;
    process.setWorkingDirectory(workingDirectory);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, args);
    if (!process.waitForFinished(120000))
        return -1;
    if (out)
        *out = QString::fromUtf8(process.readAllStandardOutput());
    if (process.exitCode() != 0)
        ADD_FAILURE() << program << ' ' << args.join(u' ') << ": " << QString::fromUtf8(process.readAllStandardError());
    return process.exitCode();
}

// The archive's entry names as an independent reader (bsdtar) lists them, sorted, without
// the trailing "/" of folders and without a leading "./".
QStringList ListArchive(const QString& archive)
{
    QString out;
    RunTool(QStringLiteral("bsdtar"), {QStringLiteral("-tf"), archive}, QDir::tempPath(), &out);
    QStringList names;
    for (QString name : out.split(u'\n', Qt::SkipEmptyParts)) {
        if (name.startsWith(QStringLiteral("./")))
            name.remove(0, 2);
        if (name.endsWith(u'/'))
            name.chop(1);
        if (!name.isEmpty() && name != QStringLiteral("."))
            names.append(name);
    }
    names.sort();
    return names;
}

} // namespace

TEST(MergeArchives, ZipSevenZipTarXzAndPlainFilesIntoOneArchive)
{
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("bsdtar")).isEmpty()) << "bsdtar (libarchive-tools) is needed";
    CTestFolder folder;
    folder.WriteFile(QStringLiteral("z/zipped/a.txt"), "from zip");
    folder.WriteFile(QStringLiteral("s/seven/日本語.txt"), "from 7z");
    folder.WriteFile(QStringLiteral("x/xz/deep/b.txt"), "from tar.xz");
    const QString sources = folder.MakeFolder(QStringLiteral("sources"));
    ASSERT_EQ(RunTool(QStringLiteral("bsdtar"), {QStringLiteral("-a"), QStringLiteral("-cf"), sources + QStringLiteral("one.zip"), QStringLiteral("zipped")}, folder / QStringLiteral("z")), 0);
    ASSERT_EQ(RunTool(QStringLiteral("bsdtar"), {QStringLiteral("-a"), QStringLiteral("-cf"), sources + QStringLiteral("two.7z"), QStringLiteral("seven")}, folder / QStringLiteral("s")), 0);
    ASSERT_EQ(RunTool(QStringLiteral("bsdtar"), {QStringLiteral("-a"), QStringLiteral("-cf"), sources + QStringLiteral("three.tar.xz"), QStringLiteral("xz")}, folder / QStringLiteral("x")), 0);
    const QString plain1 = folder.WriteFile(QStringLiteral("sources/notes.md"), "plain one");
    const QString plain2 = folder.WriteFile(QStringLiteral("sources/README"), "plain two");

    const QStringList expected{
        QStringLiteral("README"), QStringLiteral("notes.md"),
        QStringLiteral("seven"), QStringLiteral("seven/日本語.txt"),
        QStringLiteral("xz"), QStringLiteral("xz/deep"), QStringLiteral("xz/deep/b.txt"),
        QStringLiteral("zipped"), QStringLiteral("zipped/a.txt"),
    };
    for (const QString& destination : {QStringLiteral("merged.tar.zst"), QStringLiteral("merged.zip")}) {
        SCOPED_TRACE(destination.toStdString());
        ASSERT_EQ(RunTool(QStringLiteral(TESSORA_REPACK),
                          {QStringLiteral("-o"), destination, sources + QStringLiteral("one.zip"), sources + QStringLiteral("two.7z"),
                           sources + QStringLiteral("three.tar.xz"), plain1, plain2},
                          folder.Path()),
                  0);
        EXPECT_EQ(ListArchive(folder / destination), expected);
    }
    // The content survives too: unpack the zip with the peer and compare one file of each source.
    const QString check = folder.MakeFolder(QStringLiteral("check"));
    ASSERT_EQ(RunTool(QStringLiteral("bsdtar"), {QStringLiteral("-xf"), folder / QStringLiteral("merged.zip")}, check), 0);
    EXPECT_EQ(ReadFileBytes(check + QStringLiteral("seven/日本語.txt")), QByteArray("from 7z"));
    EXPECT_EQ(ReadFileBytes(check + QStringLiteral("xz/deep/b.txt")), QByteArray("from tar.xz"));
    EXPECT_EQ(ReadFileBytes(check + QStringLiteral("README")), QByteArray("plain two"));
}
