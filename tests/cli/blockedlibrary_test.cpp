#include "tests/support/fiforescue.h"
#include "tests/support/notafile.h"
#include "tests/support/repackprocess.h"
#include "tests/support/tempfolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <optional>
#include <signal.h>

namespace {

// The batch command with a registry whose ".blk" sources are extracted by `extractor` and
// whose ".out" destinations are written by `archiver`. Work folders go to the scene's own
// tmp/; a library whose initialisation blocks, and a copy held by tests/testlibs/blockcopy.c,
// wait for the file "release".
class CBlockedScene : public CRepackProcess
{
public:
    CBlockedScene(const QString& extractor, const QString& archiver)
    {
        release = folder / QStringLiteral("release");
        registry = folder.WriteFile(
            QStringLiteral("TessoraLib.ini"),
            QStringLiteral("[extractor]\r\nExt=blk\r\nOperation=E\r\nPath=%1\r\nPrefix=BlockInit\r\n"
                           "ExtractCmdLine=x %3 %4\r\nArchiveCmdLine=a %3 %4\r\n"
                           "[archiver]\r\nExt=out\r\nOperation=A\r\nPath=%2\r\nPrefix=ScriptArc\r\n"
                           "ExtractCmdLine=extract %3 %4\r\nArchiveCmdLine=archive %3 %4\r\n")
                .arg(extractor, archiver, QStringLiteral("%1"), QStringLiteral("%2"))
                .toUtf8());
    }
    ~CBlockedScene()
    {
        folder.WriteFile(QStringLiteral("release"), "");
    }

    void Start(const QStringList& args, QList<std::pair<QString, QString>> environment = {})
    {
        environment.append({QStringLiteral("TESSORA_TEST_INIT_RELEASE"), release});
        CRepackProcess::Start(args, environment);
    }
    QStringList WorkFolders() const { return QDir(tmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); }

    QString release;
};

} // namespace

TEST(RepackBlockedLibrary, ALibraryPathThatNamesNoRegularFileFailsAtOnceWithItsReason)
{
    CTestFolder files;
    for (const CNotAFile& row : NotAFileCases(files)) {
        SCOPED_TRACE(row.name);
        CBlockedScene scene(QStringLiteral(TESSORA_BLOCKINIT), row.path);
        std::optional<CFifoRescue> rescue;
        if (row.fifo)
            rescue.emplace(row.path);
        const QString source = scene.folder.WriteFile(QStringLiteral("a.txt"), "A");
        scene.Start({QStringLiteral("-o"), QStringLiteral("result.out"), source});
        EXPECT_EQ(scene.Finish(), 1) << scene.err;
        EXPECT_EQ(scene.err, row.path + QStringLiteral(" をロードできませんでした。\n") + row.reason + u'\n');
        if (rescue) {
            EXPECT_FALSE(rescue->Rescued()) << "the command waited on the FIFO";
        }
        EXPECT_EQ(scene.WorkFolders(), QStringList());
        EXPECT_FALSE(QFile::exists(scene.folder / QStringLiteral("result.out")));
    }
}

TEST(RepackBlockedLibrary, ALibraryWhoseInitialisationBlocksShowsItsStageAndASecondSignalEndsTheJob)
{
    CBlockedScene scene(QStringLiteral(TESSORA_BLOCKINIT), QStringLiteral(TESSORA_SCRIPTARC));
    const QString source = scene.folder.WriteFile(QStringLiteral("a.blk"), "archive");
    scene.Start({QStringLiteral("--progress"), QStringLiteral("-o"), QStringLiteral("result.out"), source});
    const QString library = QFileInfo(QStringLiteral(TESSORA_BLOCKINIT)).fileName();
    ASSERT_TRUE(scene.WaitForError(library + QStringLiteral(" を読み込んでいます"))) << scene.err;
    // Libraries are bound before anything is extracted: no work folder yet.
    ASSERT_EQ(scene.WorkFolders().size(), 0);

    // The library does not return from its initialisation: a first request cannot end
    // the job, a second ends the command at once with the work folder removed.
    scene.Signal(SIGTERM);
    EXPECT_FALSE(scene.process.waitForFinished(500));
    scene.Signal(SIGTERM);
    EXPECT_EQ(scene.Finish(), 128 + SIGTERM) << scene.err;
    EXPECT_EQ(scene.WorkFolders(), QStringList());
    EXPECT_FALSE(QFile::exists(scene.folder / QStringLiteral("result.out")));
}

// A plain source whose copy never returns, as from a network file system that stopped
// answering (tests/testlibs/blockcopy.c): the job is stuck in its work folder.
TEST(RepackBlockedLibrary, ACopyThatHangsShowsItsStageAndASecondSignalEndsTheJob)
{
    CBlockedScene scene(QStringLiteral(TESSORA_BLOCKINIT), QStringLiteral(TESSORA_SCRIPTARC));
    const QString source = scene.folder.WriteFile(QStringLiteral("a.txt"), "A");
    scene.Start({QStringLiteral("--progress"), QStringLiteral("-o"), QStringLiteral("result.out"), source},
                {{QStringLiteral("LD_PRELOAD"), QStringLiteral(TESSORA_BLOCKCOPY)},
                 {QStringLiteral("TESSORA_TEST_COPY_BLOCK"), source},
                 {QStringLiteral("TESSORA_TEST_COPY_RELEASE"), scene.release}});
    ASSERT_TRUE(scene.WaitForError(QStringLiteral("a.txt をコピーしています（1/1）"))) << scene.err;
    ASSERT_EQ(scene.WorkFolders().size(), 1);

    scene.Signal(SIGTERM);
    EXPECT_FALSE(scene.process.waitForFinished(500));
    scene.Signal(SIGTERM);
    EXPECT_EQ(scene.Finish(), 128 + SIGTERM) << scene.err;
    EXPECT_EQ(scene.WorkFolders(), QStringList());
    EXPECT_FALSE(QFile::exists(scene.folder / QStringLiteral("result.out")));
}
