/*
 * Runs whole repack jobs inside the test process and checks what reaches the host: stages,
 * progress figures, messages and history. A scene builds the library registry, points TMPDIR and
 * the current folder at its own test folder, and hands its host to RunRepackJob. The host records
 * what it is told, and its cancelWhen predicate reads those records to decide when to ask for a
 * stop. Registry, sources, destination and predicate must therefore be set before the run. Stopped
 * jobs must leave no work folder and keep an existing destination as it was. One test feeds
 * CJobProgress directly, without a job.
 */
#include "engine/repackjob.h"

#include "archivers/archiverapi.h"
#include "engine/jobprogress.h"

#include "tests/engine/repackhost.h"
#include "tests/support/librecords.h"
#include "tests/support/tempfolder.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

namespace {

// A job that succeeds ends with this message, and a stopped job must not show it.
const QString kSuccess = QStringLiteral("正常終了しました。");

// A job whose libraries report progress or do not: scriptarc compresses ".out" and extracts
// ".arc", scriptarc_noprogress ".nout" and ".narc", libtsarc ".zip" both ways.
class CProgressScene
{
public:
    // The order of the registry matters, because tests pick a record by its index: 0 is ".out", 1
    // ".arc", 2 ".nout", 3 ".narc" and 4 ".zip".
    CProgressScene()
    {
        tmp = folder.MakeFolder(QStringLiteral("tmp"));
        savedTmpdir = qgetenv("TMPDIR");
        // Work folders go below TMPDIR, so this must be set before a job runs; WorkFolderLeft
        // looks nowhere else.
        qputenv("TMPDIR", QFile::encodeName(tmp));
        savedCwd = QDir::currentPath();
        // Destinations such as "result.out" are relative. They land in the scene's folder, where
        // the tests look for them, only because it is the current one.
        QDir::setCurrent(folder.Path());
        host.registry = {
            Library(QStringLiteral("out"), LIBOP_ARCHIVE, QStringLiteral(TESSORA_SCRIPTARC), QStringLiteral("ScriptArc")),
            Library(QStringLiteral("arc"), LIBOP_EXTRACT, QStringLiteral(TESSORA_SCRIPTARC), QStringLiteral("ScriptArc")),
            Library(QStringLiteral("nout"), LIBOP_ARCHIVE, QStringLiteral(TESSORA_SCRIPTARC_NOPROGRESS), QStringLiteral("ScriptArc")),
            Library(QStringLiteral("narc"), LIBOP_EXTRACT, QStringLiteral(TESSORA_SCRIPTARC_NOPROGRESS), QStringLiteral("ScriptArc")),
            Library(QStringLiteral("zip"), LIBOP_EXTRACT | LIBOP_ARCHIVE, QStringLiteral(TSARC_LIBRARY), QStringLiteral("TsArc")),
        };
        // Library() fills in the verbs that scriptarc understands, "extract" and "archive";
        // libtsarc takes "x" and "a", so both templates are replaced.
        host.registry[4].m_strExtractCmdLine = QStringLiteral("x %1 %2");
        host.registry[4].m_strArchiveCmdLine = QStringLiteral("a %1 %2");
        host.destination = QStringLiteral("result.out");
    }
    // The members are destroyed after this body, so the process has already left the test folder
    // when the folder object goes.
    ~CProgressScene()
    {
        QDir::setCurrent(savedCwd);
        qputenv("TMPDIR", savedTmpdir);
    }

    // Static, so that a test can build a registry for a host of its own without a second scene.
    static CLibInfo Library(const QString& ext, int32_t operation, const QString& path, const QString& prefix)
    {
        return LibRecord(ext, operation, path, prefix, QStringLiteral("extract %1 %2"), QStringLiteral("archive %1 %2"));
    }
    // Words for scriptarc before the verb of a record's template ("ticks=3", ...).
    void SetOptions(int record, const QString& options)
    {
        // The record is an index into the registry, and the change is made in place, so it must
        // come before the job runs.
        PrependCommandOptions(host.registry[record], options);
    }
    QString Source(const QString& name, const QByteArray& content) { return folder.WriteFile(name, content); }
    // Anything listed in tmp counts, a stray file as well as a folder.
    bool WorkFolderLeft() const { return !QDir(tmp).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System); }

    CTestFolder folder;
    CTestRepackHost host;
    QString tmp;

private:
    QByteArray savedTmpdir;
    QString savedCwd;
};

// Keeps the order of the reports and any repeats, so one list shows which stages reported and how
// often.
QStringList Entries(const CTestRepackHost& host)
{
    QStringList entries;
    for (const CTestRepackHost::Progress& p : host.progress)
        entries.append(p.entry);
    return entries;
}

bool LastStageIs(const CTestRepackHost& host, JobStage stage)
{
    // Before the first stage the list is empty and last() may not be called; the answer is then
    // false.
    return !host.stages.isEmpty() && host.stages.last().stage == stage;
}

} // namespace

TEST(JobProgress, EveryStageAndTheLibrariesFiguresReachTheHost)
{
    CProgressScene scene;
    // The three scriptable libraries in use get tick counts of 3, 2 and 2, so a missing or
    // misplaced report shows in the list of entries below.
    scene.SetOptions(1, QStringLiteral("ticks=3 tickms=0"));
    scene.SetOptions(3, QStringLiteral("ticks=2 tickms=0"));
    scene.SetOptions(0, QStringLiteral("ticks=2 tickms=0"));
    const QString arc = scene.Source(QStringLiteral("a.arc"), "in.txt\tI\n");
    const QString txt = scene.Source(QStringLiteral("b.txt"), "B");
    const QString narc = scene.Source(QStringLiteral("c.narc"), "other.txt\tO\n");
    scene.host.sources = {arc, txt, narc};

    EXPECT_TRUE(RunRepackJob(scene.host));

    const QString destination = scene.folder / QStringLiteral("result.out");
    // Three loads, two extractions, one copy and one compression. The checks below index up to 6,
    // so a shorter list has to end the test here.
    ASSERT_EQ(scene.host.stages.size(), 7);
    const auto expectStage = [&](int i, JobStage stage, int index, int count, const QString& path, bool reports) {
        SCOPED_TRACE(i);
        EXPECT_EQ(int(scene.host.stages[i].stage), int(stage));
        EXPECT_EQ(scene.host.stages[i].index, index);
        EXPECT_EQ(scene.host.stages[i].count, count);
        EXPECT_EQ(scene.host.stages[i].path, path);
        EXPECT_EQ(scene.host.stages[i].reportsProgress, reports);
    };
    // Each library is loaded as a stage of its own, all before the first extraction, so
    // that every question comes before anything is extracted.
    const QString withProgress = QStringLiteral(TESSORA_SCRIPTARC);
    const QString withoutProgress = QStringLiteral(TESSORA_SCRIPTARC_NOPROGRESS);
    // The destination's library comes first, as 0 of 1. Sources then keep their own index out of
    // 3: a.arc is 0 and c.narc is 2, while b.txt is copied, needs no library and leaves a gap at
    // 1.
    expectStage(0, JobStage::Bind, 0, 1, withProgress, false);
    expectStage(1, JobStage::Bind, 0, 3, withProgress, false);
    expectStage(2, JobStage::Bind, 2, 3, withoutProgress, false);
    expectStage(3, JobStage::Extract, 0, 3, arc, true);
    expectStage(4, JobStage::Copy, 1, 3, txt, false);
    expectStage(5, JobStage::Extract, 2, 3, narc, false);
    expectStage(6, JobStage::Archive, 0, 1, destination, true);
    // The library without the progress entry point reports nothing.
    EXPECT_EQ(Entries(scene.host), (QStringList{QStringLiteral("tick-1"), QStringLiteral("tick-2"), QStringLiteral("tick-3"),
                                                QStringLiteral("tick-1"), QStringLiteral("tick-2")}));
    // The last report is the second of the two ticks of the compression, so done has reached
    // total.
    EXPECT_EQ(scene.host.progress.last().done, 2u);
    EXPECT_EQ(scene.host.progress.last().total, 2u);
    // Without this check, the next one would also pass if the work folder had been made somewhere
    // outside tmp.
    EXPECT_TRUE(scene.host.workFolder.startsWith(scene.tmp));
    EXPECT_FALSE(scene.WorkFolderLeft());
    EXPECT_EQ(scene.host.MessageTexts(), QStringList{kSuccess});
}

// A library that reads its new archive back marks the entries it checks: the step shown
// says so, and the entry is shown without the mark.
TEST(JobProgress, TheStepSaysWhenTheLibraryChecksTheArchiveItWrote)
{
    CJobProgress progress;
    // The step text shows only the file name of this path.
    progress.StartStage(JobStage::Archive, 0, 1, QStringLiteral("/out/result.zip"), true, 0);
    progress.Update(QStringLiteral("big.bin"), 10, 40);
    EXPECT_EQ(progress.StageText(), QStringLiteral("result.zip に圧縮しています"));
    // The mark is a string literal that the compiler joins to the name, so the library passes both
    // as one entry.
    progress.Update(QStringLiteral(ARCHIVER_ENTRY_CHECKING "big.bin"), 30, 40);
    EXPECT_EQ(progress.StageText(), QStringLiteral("result.zip を検査しています"));
    EXPECT_EQ(progress.Entry(), QStringLiteral("big.bin"));
    // 30 of 40 is 75 percent; the mark does not disturb the figures.
    EXPECT_EQ(progress.Percent(), 75);
    // A new stage must forget the mark, or the next archive would be announced as being checked
    // before it is written.
    progress.StartStage(JobStage::Archive, 0, 1, QStringLiteral("/out/next.zip"), true, 0);
    EXPECT_EQ(progress.StageText(), QStringLiteral("next.zip に圧縮しています"));
}

TEST(JobProgress, AStoppedJobEndsAsACancelledConflictDoes)
{
    struct Row
    {
        const char* name;
        std::function<void(CProgressScene&)> arrange;
        std::function<bool(const CTestRepackHost&)> cancelWhen;
        // Counts the stage in which the stop came. For a.arc and b.txt that is 3: the
        // destination's library, the source's library and the extraction, with no copy after them.
        int stagesRun;
        bool existingDestination;
    };
    const Row rows[] = {
        {"a library with progress stops inside its extraction",
         [](CProgressScene& s) {
             // 500 ticks are far more than the two reports that trigger the stop, so a library
             // that ignored it would exceed the limit of 100 checked below.
             s.SetOptions(1, QStringLiteral("ticks=500 tickms=1"));
             s.host.sources = {s.Source(QStringLiteral("a.arc"), "f\tF\n"), s.Source(QStringLiteral("b.txt"), "B")};
         },
         [](const CTestRepackHost& h) { return h.progress.size() >= 2; }, 3, false},
        {"a library without progress ends its extraction first",
         [](CProgressScene& s) {
             // This library offers no point at which it can be stopped, so the extraction runs to
             // its end and the job stops before copying b.txt: again 3 stages.
             s.SetOptions(3, QStringLiteral("ticks=3"));
             s.host.sources = {s.Source(QStringLiteral("a.narc"), "f\tF\n"), s.Source(QStringLiteral("b.txt"), "B")};
         },
         [](const CTestRepackHost& h) { return LastStageIs(h, JobStage::Extract); }, 3, false},
        {"a stop while copying ends the job before the next source",
         [](CProgressScene& s) {
             s.host.sources = {s.Source(QStringLiteral("b.txt"), "B"), s.Source(QStringLiteral("c.txt"), "C")};
         },
         [](const CTestRepackHost& h) { return LastStageIs(h, JobStage::Copy); }, 2, false},
        {"a stop while a library loads ends the job before its first source",
         [](CProgressScene& s) {
             // Only the destination's library has been loaded by then, hence 1 stage; the library
             // for a.arc is never reached.
             s.host.sources = {s.Source(QStringLiteral("a.arc"), "f\tF\n")};
         },
         [](const CTestRepackHost& h) { return LastStageIs(h, JobStage::Bind); }, 1, false},
        {"a library with progress stops inside compression: the existing destination stays",
         [](CProgressScene& s) {
             s.SetOptions(0, QStringLiteral("ticks=500 tickms=1"));
             s.host.sources = {s.Source(QStringLiteral("b.txt"), "B")};
         },
         [](const CTestRepackHost& h) { return LastStageIs(h, JobStage::Archive) && !h.progress.isEmpty(); }, 3, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CProgressScene scene;
        row.arrange(scene);
        scene.host.cancelWhen = row.cancelWhen;
        const QString destination = scene.folder / QStringLiteral("result.out");
        QStringList expectedMessages;
        if (row.existingDestination) {
            scene.Source(QStringLiteral("result.out"), "old");
            // The overwrite question is the one message expected here: a stop adds neither a
            // success nor an error message.
            expectedMessages.append(destination + QStringLiteral(" はすでに存在しています。\n上書きまたは追加（圧縮オプションによる）しますか？"));
        }

        EXPECT_FALSE(RunRepackJob(scene.host));

        EXPECT_EQ(scene.host.MessageTexts(), expectedMessages);
        EXPECT_EQ(scene.host.stages.size(), row.stagesRun);
        EXPECT_EQ(scene.host.progressAfterCancel, 0);
        EXPECT_LT(scene.host.progress.size(), 100);
        if (row.existingDestination)
            EXPECT_EQ(ReadFileBytes(destination), QByteArray("old"));
        else
            EXPECT_FALSE(QFile::exists(destination));
        EXPECT_FALSE(scene.WorkFolderLeft());
        // The destination enters the history as it was typed, relative, even though the job was
        // stopped.
        EXPECT_EQ(scene.host.history, QStringList{QStringLiteral("result.out")});
    }
}

TEST(JobProgress, ALibraryWithoutProgressThatFinishesTheArchiveEndsTheJobAsUsual)
{
    CProgressScene scene;
    scene.host.destination = QStringLiteral("result.nout");
    scene.host.sources = {scene.Source(QStringLiteral("b.txt"), "B")};
    // Asked for only after the call: the archive is complete by then.
    scene.host.cancelWhen = [](const CTestRepackHost& h) { return LastStageIs(h, JobStage::Archive); };

    EXPECT_TRUE(RunRepackJob(scene.host));
    EXPECT_EQ(scene.host.MessageTexts(), QStringList{kSuccess});
    // The scriptable library writes a line per file, its name, a tab and its content, so the whole
    // archive can be compared.
    EXPECT_EQ(ReadFileBytes(scene.folder / QStringLiteral("result.nout")), QByteArray("b.txt\tB\n"));
}

TEST(JobProgress, LibtsarcStopsInsideALargeArchiveAndLeavesNothing)
{
    CProgressScene scene;
    // 48 MiB that compress well: a small archive that takes many blocks to extract.
    const QString big = scene.Source(QStringLiteral("big.bin"), QByteArray(48 << 20, 'z'));
    scene.host.sources = {big};
    scene.host.destination = QStringLiteral("big.zip");
    // This archive is the source of the extraction row, so nothing below makes sense if it was not
    // made.
    ASSERT_TRUE(RunRepackJob(scene.host)) << scene.host.jobLog.toStdString();
    const QString bigZip = scene.folder / QStringLiteral("big.zip");

    struct Row
    {
        const char* name;
        QString source;
        std::function<bool(const CTestRepackHost&)> cancelWhen;
    };
    const Row rows[] = {
        {"during extraction, inside the big entry", bigZip,
         [](const CTestRepackHost& h) { return h.progress.size() >= 3; }},
        {"during compression, inside the big file", big,
         [](const CTestRepackHost& h) { return LastStageIs(h, JobStage::Archive) && !h.progress.isEmpty() && h.progress.last().done > 0; }},
        {"while the new archive is read back and checked", big,
         [](const CTestRepackHost& h) {
             // The host gets the entry as the library names it, mark included; only CJobProgress
             // takes the mark off. That makes the checking phase recognisable here.
             return LastStageIs(h, JobStage::Archive) && !h.progress.isEmpty()
                 && h.progress.last().entry == QStringLiteral(ARCHIVER_ENTRY_CHECKING "big.bin");
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new host for each row starts with empty records, while the scene goes on supplying
        // TMPDIR and the files.
        CTestRepackHost host;
        host.registry = {CProgressScene::Library(QStringLiteral("zip"), LIBOP_EXTRACT | LIBOP_ARCHIVE,
                                                 QStringLiteral(TSARC_LIBRARY), QStringLiteral("TsArc"))};
        host.registry[0].m_strExtractCmdLine = QStringLiteral("x %1 %2");
        host.registry[0].m_strArchiveCmdLine = QStringLiteral("a %1 %2");
        host.sources = {row.source};
        const QString destination = scene.folder / QStringLiteral("out/result.zip");
        // The destination has a folder to itself, so the listing below reveals any partial archive
        // left beside it.
        scene.folder.WriteFile(QStringLiteral("out/result.zip"), "old");
        host.destination = destination;
        host.cancelWhen = row.cancelWhen;

        EXPECT_FALSE(RunRepackJob(host));

        // Shows that the job ended because of the request and not through some other failure,
        // which would also return false.
        EXPECT_TRUE(host.jobLog.contains(QStringLiteral("stopped at the host's request"))) << host.jobLog.toStdString();
        EXPECT_EQ(host.progressAfterCancel, 0);
        EXPECT_EQ(host.MessageTexts().size(), 1); // the overwrite question alone
        EXPECT_FALSE(scene.WorkFolderLeft());
        // Hidden files are listed too, so a temporary file whose name starts with a dot would be
        // noticed.
        EXPECT_EQ(QDir(scene.folder / QStringLiteral("out")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{QStringLiteral("result.zip")});
        EXPECT_EQ(ReadFileBytes(destination), QByteArray("old"));
    }
}
