// The batch command with the program folder's own registry and archiver library: several
// archives of different formats and plain files merged into one archive.
#include "tests/support/readerlocale.h"
#include "tests/support/rockridgeimage.h"
#include "tests/support/tempfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <utility>

namespace {

int RunTool(const QString& program, const QStringList& args, const QString& workingDirectory, QString* out = nullptr)
{
    QProcess process;
    process.setWorkingDirectory(workingDirectory);
    process.setStandardInputFile(QProcess::nullDevice());
    if (program != QStringLiteral(TESSORA_REPACK))
        process.setProcessEnvironment(ReaderEnvironment());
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

namespace {

struct CJob
{
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
};

// tessora-repack with the build's default registry, whose bare library names are found in
// the program folder, or with `registry`. A job that has not ended after `seconds` is killed.
CJob RunWithDefaultRegistry(const QStringList& args, const QString& workingDirectory, int seconds = 60,
                            const QString& registry = QStringLiteral(TSARC_REGISTRY_PATH))
{
    QProcess process;
    process.setWorkingDirectory(workingDirectory);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral(TESSORA_REPACK), QStringList{QStringLiteral("--registry"), registry} + args);
    CJob job;
    job.finished = process.waitForFinished(seconds * 1000);
    if (!job.finished) {
        process.kill();
        process.waitForFinished();
    }
    job.exitCode = process.exitCode();
    job.out = QString::fromUtf8(process.readAllStandardOutput());
    job.err = QString::fromUtf8(process.readAllStandardError());
    return job;
}

} // namespace

// The library reads rar but cannot write it: the job stops at once, before it extracts a
// source or asks about a name clash (-v would print the log of any library call).
TEST(DefaultRegistry, DestinationInAFormatOnlyReadIsRefusedBeforeAnythingIsStaged)
{
    CTestFolder folder;
    folder.WriteFile(QStringLiteral("z/inner.txt"), "zipped");
    ASSERT_EQ(RunTool(QStringLiteral("bsdtar"), {QStringLiteral("-a"), QStringLiteral("-cf"), folder / QStringLiteral("in.zip"), QStringLiteral("inner.txt")}, folder / QStringLiteral("z")), 0);
    const QString first = folder.WriteFile(QStringLiteral("1/same.txt"), "1");
    const QString second = folder.WriteFile(QStringLiteral("2/same.txt"), "2");

    const CJob job = RunWithDefaultRegistry({QStringLiteral("-v"), QStringLiteral("--on-conflict=ask"), QStringLiteral("-o"), QStringLiteral("out.rar"),
                                             folder / QStringLiteral("in.zip"), first, second},
                                            folder.Path());
    ASSERT_TRUE(job.finished);
    EXPECT_EQ(job.exitCode, 1);
    EXPECT_EQ(job.err, QStringLiteral("圧縮先ファイルの拡張子に対する圧縮方法が分かりません。\n"));
    EXPECT_EQ(job.out, QString());
    EXPECT_FALSE(QFileInfo::exists(folder / QStringLiteral("out.rar")));
}

// tar in compress(1) and lzma under their old names is extracted, not copied in whole.
TEST(DefaultRegistry, CompressedTarsUnderOldNamesAreExtracted)
{
    CTestFolder folder;
    folder.WriteFile(QStringLiteral("t/z/from-tar-z.txt"), "Z");
    folder.WriteFile(QStringLiteral("t/taz/from-taz.txt"), "taz");
    folder.WriteFile(QStringLiteral("t/tlz/from-tlz.txt"), "tlz");
    const QString t = folder / QStringLiteral("t");
    ASSERT_EQ(RunTool(QStringLiteral("bsdtar"), {QStringLiteral("-Zcf"), folder / QStringLiteral("one.tar.Z"), QStringLiteral("z")}, t), 0);
    ASSERT_EQ(RunTool(QStringLiteral("bsdtar"), {QStringLiteral("-Zcf"), folder / QStringLiteral("two.taz"), QStringLiteral("taz")}, t), 0);
    ASSERT_EQ(RunTool(QStringLiteral("bsdtar"), {QStringLiteral("--lzma"), QStringLiteral("-cf"), folder / QStringLiteral("three.tlz"), QStringLiteral("tlz")}, t), 0);

    const CJob job = RunWithDefaultRegistry({QStringLiteral("-o"), QStringLiteral("merged.tar"), folder / QStringLiteral("one.tar.Z"),
                                             folder / QStringLiteral("two.taz"), folder / QStringLiteral("three.tlz")},
                                            folder.Path());
    ASSERT_TRUE(job.finished);
    EXPECT_EQ(job.exitCode, 0) << job.err;
    EXPECT_EQ(ListArchive(folder / QStringLiteral("merged.tar")),
              (QStringList{QStringLiteral("taz"), QStringLiteral("taz/from-taz.txt"), QStringLiteral("tlz"), QStringLiteral("tlz/from-tlz.txt"),
                           QStringLiteral("z"), QStringLiteral("z/from-tar-z.txt")}));
}

// libarchive 3.6's xar reader loops for ever on a file whose hard link refers back to
// itself. Such a file is no archive to Tessora: it is copied into the result as it is.
TEST(DefaultRegistry, HostileXarNeverHangsAJob)
{
    CTestFolder folder;
    const QByteArray toc = "<xar><toc><file id=\"1\"><name>self</name><type link=\"original\">file</type>"
                           "<type link=\"1\">file</type><type link=\"1\">file</type></file></toc></xar>";
    const QByteArray packed = qCompress(toc).mid(4);  // a zlib stream after Qt's length prefix
    QByteArray xar("xar!\x00\x1c\x00\x01", 8);
    for (const quint64 size : {quint64(packed.size()), quint64(toc.size())})
        for (int i = 7; i >= 0; --i)
            xar += static_cast<char>((size >> (8 * i)) & 0xFF);
    xar += QByteArray(4, '\0');  // no checksum
    const QString source = folder.WriteFile(QStringLiteral("hostile.xar"), xar + packed);

    const CJob job = RunWithDefaultRegistry({QStringLiteral("-o"), QStringLiteral("out.tar"), source}, folder.Path(), 30);
    ASSERT_TRUE(job.finished) << "the job hangs";
    EXPECT_EQ(job.exitCode, 0) << job.err;
    EXPECT_EQ(ListArchive(folder / QStringLiteral("out.tar")), QStringList{QStringLiteral("hostile.xar")});
}

// An ISO 9660 image whose Rock Ridge continuation area continues in itself, which
// libarchive 3.6 (and bsdtar with it) parses for ever: the job fails with its reason.
TEST(DefaultRegistry, HostileIsoNeverHangsAJob)
{
    CTestFolder folder;
    folder.WriteFile(QStringLiteral("i/f"), "content");
    const QString made = folder / QStringLiteral("made.iso");
    ASSERT_EQ(RunTool(QStringLiteral("bsdtar"), {QStringLiteral("--format"), QStringLiteral("iso9660"), QStringLiteral("-cf"), made, QStringLiteral("f")},
                      folder / QStringLiteral("i")),
              0);
    QFile file(made);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    CRockRidgeImage image(file.readAll().toStdString());
    file.close();
    ASSERT_TRUE(image.Continue("F.", CRockRidgeImage::ContinuationEntry(image.ContinuationBlock(), 0, 28)));
    const QString source = folder.WriteFile(QStringLiteral("hostile.iso"), QByteArray::fromStdString(image.Bytes()));

    const CJob job = RunWithDefaultRegistry({QStringLiteral("-v"), QStringLiteral("-o"), QStringLiteral("out.tar"), source}, folder.Path(), 30);
    ASSERT_TRUE(job.finished) << "the job hangs";
    EXPECT_EQ(job.exitCode, 1);
    EXPECT_TRUE(job.err.contains(QStringLiteral("の展開に失敗しました"))) << job.err;
    EXPECT_TRUE(job.out.contains(QStringLiteral("a Rock Ridge continuation area leads back to itself"))) << job.out;
    EXPECT_FALSE(QFileInfo::exists(folder / QStringLiteral("out.tar")));
}

// A zip that Tessora made of two files whose names differ only in their Unicode
// normalization (é as one character and as e with a combining accent), and of a name that
// exists only in the decomposed form, re-packed into 7z: every name stays as it was, both
// when the library writes the 7z straight from the zip and when the zip is extracted into
// the work folder first (7z written by a byte copy of the library, which the loader takes
// for another library).
TEST(DefaultRegistry, NamesThatDifferOnlyInNormalizationStayApart)
{
    CTestFolder folder;
    const QString copy = folder / QStringLiteral("libtsarc-copy.so");
    ASSERT_TRUE(QFile::copy(QStringLiteral(TSARC_LIBRARY), copy));
    const auto section = [](const QString& name, const QString& ext, const QString& path) {
        return QStringLiteral("[") + name + QStringLiteral("]\r\nExt=") + ext + QStringLiteral("\r\nOperation=EA\r\nPath=") + path
               + QStringLiteral("\r\nPrefix=TsArc\r\nExtractCmdLine=x %1 %2 %3\r\nArchiveCmdLine=a %1 %2 %3\r\n");
    };
    const QString throughWorkFolder = folder.WriteFile(
        QStringLiteral("TessoraLib.ini"),
        (section(QStringLiteral("copy"), QStringLiteral("7z"), copy) + section(QStringLiteral("libtsarc"), QStringLiteral("zip"), QStringLiteral(TSARC_LIBRARY)))
            .toUtf8());
    const QString nfc = QString::fromUtf8("caf\xC3\xA9.txt");
    const QString nfd = QString::fromUtf8("cafe\xCC\x81.txt");
    const QString onlyNfd = QString::fromUtf8("only-e\xCC\x81.txt");
    const QStringList plain{folder.WriteFile(QStringLiteral("p/") + nfc, "nfc"), folder.WriteFile(QStringLiteral("p/") + nfd, "nfd"),
                            folder.WriteFile(QStringLiteral("p/") + onlyNfd, "only nfd")};
    CJob job = RunWithDefaultRegistry(QStringList{QStringLiteral("-o"), QStringLiteral("own.zip")} + plain, folder.Path());
    ASSERT_TRUE(job.finished);
    ASSERT_EQ(job.exitCode, 0) << job.err;

    QStringList expected{nfc, nfd, onlyNfd};
    expected.sort();
    for (const auto& [registry, logged] : {std::pair(QStringLiteral(TSARC_REGISTRY_PATH), QStringLiteral("[repack command line]")),
                                           std::pair(throughWorkFolder, QStringLiteral("[extract command line]"))}) {
        SCOPED_TRACE(logged.toStdString());
        const QString out = folder / QStringLiteral("out.7z");
        QFile::remove(out);
        job = RunWithDefaultRegistry({QStringLiteral("-v"), QStringLiteral("-o"), out, folder / QStringLiteral("own.zip")}, folder.Path(), 60,
                                     registry);
        ASSERT_TRUE(job.finished);
        ASSERT_EQ(job.exitCode, 0) << job.err;
        EXPECT_TRUE(job.out.contains(logged)) << job.out;
        // 7z lists names as stored; bsdtar would show them through libarchive's normalization.
        QString listing;
        ASSERT_EQ(RunTool(QStringLiteral("7z"), {QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("-ba"), out}, folder.Path(), &listing), 0);
        QStringList names;
        for (const QString& line : listing.split(u'\n'))
            if (line.startsWith(QStringLiteral("Path = ")))
                names.append(line.mid(7));
        names.sort();
        EXPECT_EQ(names, expected);
    }
}
