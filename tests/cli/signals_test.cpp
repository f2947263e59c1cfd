/*
 * Runs the batch command as a child process, sends it real signals and checks its exit status, its
 * messages on standard error and what it leaves in the folders. The scene's constructor writes the
 * registry, Start launches the command, WaitForError polls until a given text shows how far the
 * job has come, Signal strikes at that point and Finish waits for the end. WaitForError and Finish
 * both append to `err`, so a test sees the output so far as one string. Signal needs a process
 * that Start has launched.
 */
#include "tests/support/tempfolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>

namespace {

// The batch command run as a user runs it, stopped by signals. Its registry: ".out" by
// the scriptable library (`archiveWords` before its verb), ".xz" by libtsarc.
// Work folders go to the scene's own tmp/.
class CSignalScene
{
public:
    explicit CSignalScene(const QString& archiveWords = QString())
    {
        tmp = folder.MakeFolder(QStringLiteral("tmp"));
        // The five-argument arg() fills its placeholders in one pass, so the literal "%1" and "%2"
        // put in for %3 and %4 survive as the library's own placeholders. With the words "ticks=2"
        // the archive template becomes "ticks=2 archive %1 %2".
        registry = folder.WriteFile(
            QStringLiteral("TessoraLib.ini"),
            QStringLiteral("[scriptarc]\r\nExt=out\r\nOperation=A\r\nPath=%1\r\nPrefix=ScriptArc\r\n"
                           "ExtractCmdLine=extract %3 %4\r\nArchiveCmdLine=%2 archive %3 %4\r\n"
                           "[tsarc]\r\nExt=xz\r\nOperation=EA\r\nPath=%5\r\nPrefix=TsArc\r\n"
                           "ExtractCmdLine=x %3 %4\r\nArchiveCmdLine=a %3 %4\r\n")
                .arg(QStringLiteral(TESSORA_SCRIPTARC), archiveWords, QStringLiteral("%1"), QStringLiteral("%2"),
                     QStringLiteral(TSARC_LIBRARY))
                .toUtf8());
    }

    void Start(const QStringList& args)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Set for the child alone; the test process keeps its own TMPDIR.
        environment.insert(QStringLiteral("TMPDIR"), tmp);
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(folder.Path());
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(QStringLiteral(TESSORA_REPACK), QStringList{QStringLiteral("--registry"), registry} + args);
        ASSERT_TRUE(process.waitForStarted());
    }
    // Reads standard error until it holds `text`; false when the process ended first or
    // a minute passed.
    bool WaitForError(const QString& text)
    {
        QElapsedTimer clock;
        clock.start();
        // The text is looked for before the process state, so output that arrives together with
        // the exit still counts. Text collected by an earlier call satisfies the loop without
        // reading.
        while (!err.contains(text)) {
            if (clock.elapsed() > 60000 || process.state() == QProcess::NotRunning)
                return false;
            process.waitForReadyRead(100);
            err += QString::fromUtf8(process.readAllStandardError());
        }
        return true;
    }
    void Signal(int signal) const { ::kill(pid_t(process.processId()), signal); }
    int Finish()
    {
        EXPECT_TRUE(process.waitForFinished(30000));
        err += QString::fromUtf8(process.readAllStandardError());
        // A process ended by a signal gives a negated code, so 130 can come only from the
        // command's own exit.
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -process.exitCode();
    }
    // Hidden and System make dot files and broken links count as leftovers too.
    QStringList Names(const QString& relative) const
    {
        return QDir(folder / relative).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    }

    CTestFolder folder;
    QString tmp;
    QString registry;
    QProcess process;
    QString err;
};

// A linear congruential generator with a fixed start, so the data is the same on every run and
// hardly compressible. The top byte is taken because the low bits of such a generator repeat after
// short periods. The first state is 1873839200, which gives the byte 111.
QByteArray Noise(int size)
{
    QByteArray data(size, '\0');
    quint32 state = 99;
    for (char& c : data) {
        state = state * 1103515245u + 12345u;
        c = char(state >> 24);
    }
    return data;
}

} // namespace

TEST(RepackSignals, ProgressOnRequestNothingWithQuiet)
{
    // Six ticks of 250 ms take about 1.5 s, longer than the one-second interval, so at least one
    // line with figures appears.
    CSignalScene scene(QStringLiteral("ticks=6 tickms=250"));
    const QString source = scene.folder.WriteFile(QStringLiteral("a.txt"), "A");
    scene.Start({QStringLiteral("--progress"), QStringLiteral("-o"), QStringLiteral("out.out"), source});
    EXPECT_EQ(scene.Finish(), 0);
    // Not a terminal: a line at each stage's start, then one a second with the figures.
    const QStringList lines = scene.err.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 4) << scene.err;
    EXPECT_EQ(lines[0], QStringLiteral("a.txt をコピーしています（1/1）"));
    EXPECT_EQ(lines[1], QStringLiteral("out.out に圧縮しています"));
    EXPECT_TRUE(lines[2].contains(QRegularExpression(QStringLiteral("^out.out に圧縮しています  \\d+%  .+/s  残り \\d+:\\d\\d$"))))
        << lines[2];
    EXPECT_EQ(lines.last(), QStringLiteral("正常終了しました。"));

    // Without options the command is as silent as with -q: progress has to be asked for.
    for (const QStringList& options : {QStringList{QStringLiteral("-q")}, QStringList()}) {
        CSignalScene quiet(QStringLiteral("ticks=2"));
        const QString plain = quiet.folder.WriteFile(QStringLiteral("a.txt"), "A");
        quiet.Start(options + QStringList{QStringLiteral("-o"), QStringLiteral("out.out"), plain});
        EXPECT_EQ(quiet.Finish(), 0);
        EXPECT_EQ(quiet.err, QStringLiteral("正常終了しました。\n"));
    }
}

TEST(RepackSignals, EachTerminationSignalStopsTheJobAndLeavesNothing)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        // About 10 s of ticks keep the compression running when the signal arrives. The expected
        // statuses are 130, 143 and 129.
        CSignalScene scene(QStringLiteral("ticks=2000 tickms=5"));
        const QString source = scene.folder.WriteFile(QStringLiteral("a.txt"), "A");
        scene.folder.WriteFile(QStringLiteral("out.out"), "old");
        scene.Start({QStringLiteral("--progress"), QStringLiteral("--yes"), QStringLiteral("-o"), QStringLiteral("out.out"), source});
        ASSERT_TRUE(scene.WaitForError(QStringLiteral("に圧縮しています"))) << scene.err;
        scene.Signal(signal);
        EXPECT_EQ(scene.Finish(), 128 + signal);
        EXPECT_TRUE(scene.err.endsWith(QStringLiteral("中止しました。\n"))) << scene.err;
        EXPECT_FALSE(scene.err.contains(QStringLiteral("失敗"))) << scene.err;
        EXPECT_EQ(scene.Names(QStringLiteral("tmp")), QStringList());
        EXPECT_EQ(ReadFileBytes(scene.folder / QStringLiteral("out.out")), QByteArray("old"));
    }
}

TEST(RepackSignals, KilledWhileLibtsarcCompressesNothingIsLeftBesideTheDestination)
{
    for (const int signal : {SIGINT, SIGKILL}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGKILL");
        CSignalScene scene;
        // Data that xz works on for many seconds, however fast the machine.
        const QString source = scene.folder.WriteFile(QStringLiteral("noise.bin"), Noise(32 << 20));
        const QString destination = scene.folder.WriteFile(QStringLiteral("out/result.tar.xz"), "the old archive");
        scene.Start({QStringLiteral("--progress"), QStringLiteral("--yes"), QStringLiteral("-o"), destination, source});
        // Killed once the compression has reported figures: the archive is being written.
        ASSERT_TRUE(scene.WaitForError(QStringLiteral("result.tar.xz に圧縮しています  "))) << scene.err;
        // The awaited text ends in two spaces, which only a line with figures has; the stage's
        // opening line stops before them.
        scene.Signal(signal);
        const int status = scene.Finish();
        EXPECT_EQ(scene.Names(QStringLiteral("out")), QStringList{QStringLiteral("result.tar.xz")});
        EXPECT_EQ(ReadFileBytes(destination), QByteArray("the old archive"));
        // SIGKILL cannot be caught, so the command gets no chance to clear its work folder. The
        // destination's folder must be clean in both cases.
        if (signal == SIGINT) {
            EXPECT_EQ(status, 130) << scene.err;
            EXPECT_EQ(scene.Names(QStringLiteral("tmp")), QStringList());
        }
    }
}

TEST(RepackSignals, ASecondSigintEndsAHungLibraryCallAtOnce)
{
    CSignalScene scene(QStringLiteral("block=/nonexistent/never"));
    const QString source = scene.folder.WriteFile(QStringLiteral("a.txt"), "A");
    scene.Start({QStringLiteral("--progress"), QStringLiteral("-o"), QStringLiteral("out.out"), source});
    ASSERT_TRUE(scene.WaitForError(QStringLiteral("に圧縮しています"))) << scene.err;
    // The work folder exists now, so its absence at the end proves that the second signal's exit
    // removed it.
    ASSERT_EQ(scene.Names(QStringLiteral("tmp")).size(), 1);
    scene.Signal(SIGINT);
    // The library does not return: the first request cannot end the job.
    EXPECT_FALSE(scene.process.waitForFinished(500));
    scene.Signal(SIGINT);
    EXPECT_EQ(scene.Finish(), 130);
    EXPECT_EQ(scene.Names(QStringLiteral("tmp")), QStringList());
    EXPECT_FALSE(QFile::exists(scene.folder / QStringLiteral("out.out")));
}
