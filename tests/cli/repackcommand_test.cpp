#include "tests/support/tempfolder.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

struct CRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

// The batch command with a registry of the scriptable library: "out" archives are
// written, "arc" manifests extracted; `archiveOptions` go before the archive verb.
class CCommandScene
{
public:
    explicit CCommandScene(const QString& archiveOptions = QString())
    {
        const QString lib = QStringLiteral(TESSORA_SCRIPTARC);
        registry = folder.WriteFile(QStringLiteral("TessoraLib.ini"),
            QStringLiteral("\r\n[scriptarc]\r\nExt=out,arc\r\nOperation=EA\r\nPath=%1\r\nPrefix=ScriptArc\r\n"
                           "ExtractCmdLine=extract %2 %3 %4\r\nArchiveCmdLine=%5 archive %2 %3 %4\r\n")
                .arg(lib, QStringLiteral("%1"), QStringLiteral("%2"), QStringLiteral("%3"), archiveOptions)
                .toUtf8());
    }

    CRun Run(const QStringList& args) const
    {
        QProcess process;
        process.setWorkingDirectory(folder.Path());
        process.setStandardInputFile(QProcess::nullDevice()); // no terminal to ask on
        process.start(QStringLiteral(TESSORA_REPACK), QStringList{QStringLiteral("--registry"), registry} + args);
        EXPECT_TRUE(process.waitForFinished(60000));
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    CTestFolder folder;
    QString registry;
};

} // namespace

TEST(RepackCommand, RunsTheJobAndPrintsTheLogOnRequest)
{
    CCommandScene scene;
    const QString arc = scene.folder.WriteFile(QStringLiteral("a.arc"), "inner.txt\tI\n");
    const QString txt = scene.folder.WriteFile(QStringLiteral("b.txt"), "B");
    const CRun run = scene.Run({QStringLiteral("-v"), QStringLiteral("-o"), QStringLiteral("result.out"), arc, txt});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(ReadFileBytes(scene.folder / QStringLiteral("result.out")), QByteArray("b.txt\tB\ninner.txt\tI\n"));
    EXPECT_EQ(run.err, QStringLiteral("正常終了しました。\n"));
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("[extract command line]\nextract \"%1\" \"").arg(arc))) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("[archive output]\nok\n"))) << run.out.toStdString();
}

TEST(RepackCommand, RelativeSourcesAreFoundFromTheCurrentDirectory)
{
    CCommandScene scene;
    scene.folder.WriteFile(QStringLiteral("in/a.arc"), "inner.txt\tI\n");
    scene.folder.WriteFile(QStringLiteral("in/b.txt"), "B");
    const CRun run = scene.Run({QStringLiteral("-o"), QStringLiteral("result.out"), QStringLiteral("in/a.arc"), QStringLiteral("./in/b.txt")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadFileBytes(scene.folder / QStringLiteral("result.out")), QByteArray("b.txt\tB\ninner.txt\tI\n"));
}

TEST(RepackCommand, ExitStatusFollowsTheJobAndItsQuestions)
{
    struct Row { const char* name; QString archiveOptions; bool existing; QStringList options; int exitCode; const char* errContains; };
    const Row rows[] = {
        {"compression fails", QStringLiteral("result=0x8000"), false, {}, 1, "圧縮に失敗しました。（0x8000）"},
        {"existing destination without a terminal is kept", QString(), true, {}, 1, "上書きまたは追加"},
        {"existing destination with --yes", QString(), true, {QStringLiteral("--yes")}, 0, "正常終了しました。"},
        {"existing destination with --no", QString(), true, {QStringLiteral("--no")}, 1, "-> No"},
        {"clash asked without a terminal cancels", QString(), false, {QStringLiteral("--on-conflict=ask")}, 1, "cancel"},
        {"clash skipped", QString(), false, {QStringLiteral("--on-conflict=skip")}, 0, "正常終了しました。"},
        {"no archiver for the extension", QString(), false, {QStringLiteral("-o"), QStringLiteral("x.zzz")}, 1, "圧縮方法が分かりません"},
        {"unknown option", QString(), false, {QStringLiteral("--frobnicate")}, 2, "unknown option --frobnicate"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CCommandScene scene(row.archiveOptions);
        if (row.existing)
            scene.folder.WriteFile(QStringLiteral("result.out"), "old");
        const QStringList sources{scene.folder.WriteFile(QStringLiteral("1/same.txt"), "1"),
                                  scene.folder.WriteFile(QStringLiteral("2/same.txt"), "2")};
        const QStringList clash = row.options.filter(QStringLiteral("--on-conflict")).isEmpty() ? QStringList{sources[0]} : sources;
        const CRun run = scene.Run(QStringList{QStringLiteral("-o"), QStringLiteral("result.out")} + row.options + clash);
        EXPECT_EQ(run.exitCode, row.exitCode) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(row.errContains))) << run.err.toStdString();
    }
}

TEST(RepackCommand, UnreadableRegistryFileStopsWithItsMessage)
{
    CCommandScene scene;
    scene.folder.WriteFile(QStringLiteral("TessoraLib.ini"), "[broken\r\n");
    const CRun run = scene.Run({QStringLiteral("-o"), QStringLiteral("result.out")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.startsWith(QStringLiteral("設定ファイルの記述フォーマットが不適切です。"))) << run.err.toStdString();
}

TEST(RepackCommand, RegistryOptionNamingNoReadableFileStopsWithItsName)
{
    CCommandScene scene;
    const QString fifo = scene.folder.MakeFifo(QStringLiteral("fifo.ini"));
    const QString huge = scene.folder.WriteFile(QStringLiteral("huge.ini"), "[s]\r\n");
    ASSERT_TRUE(QFile::resize(huge, 64 * 1024 * 1024 + 1)); // sparse: no room taken
    const QString missing = scene.folder / QStringLiteral("missing.ini");
    const QString notAFile = QStringLiteral("設定ファイルが通常のファイルではありません。\nFile: ");
    struct Row { const char* name; QString registry; QString message; };
    const Row rows[] = {
        {"a device of endless bytes", QStringLiteral("/dev/zero"), notAFile + QStringLiteral("/dev/zero\n")},
        {"a FIFO without a writer", fifo, notAFile + fifo + u'\n'},
        {"a file beyond any settings file's size", huge,
         QStringLiteral("設定ファイルが大きすぎます。読み込めるのは 64 MB までです。\nFile: ") + huge + u'\n'},
        {"a missing file", missing, missing + QStringLiteral(" が見つかりませんでした。(2)\n")},
    };
    const QString source = scene.folder.WriteFile(QStringLiteral("a.txt"), "A");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        scene.registry = row.registry;
        const CRun run = scene.Run({QStringLiteral("-o"), QStringLiteral("result.out"), source});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, row.message);
        EXPECT_FALSE(QFile::exists(scene.folder / QStringLiteral("result.out")));
    }
}
