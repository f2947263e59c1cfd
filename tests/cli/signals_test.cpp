#include "tests/support/repackprocess.h"
#include "tests/support/tempfolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

// The batch command run as a user runs it, stopped by signals. Its registry: ".out" by
// the scriptable library (`archiveWords` and `extractWords` before its verbs), ".xz" by
// libtsarc. Work folders go to the scene's own tmp/.
class CSignalScene : public CRepackProcess
{
public:
    explicit CSignalScene(const QString& archiveWords = QString(), const QString& extractWords = QString())
    {
        registry = folder.WriteFile(
            QStringLiteral("TessoraLib.ini"),
            QStringLiteral("[scriptarc]\r\nExt=out\r\nOperation=EA\r\nPath=%1\r\nPrefix=ScriptArc\r\n"
                           "ExtractCmdLine=%6 extract %3 %4\r\nArchiveCmdLine=%2 archive %3 %4\r\n"
                           "[tsarc]\r\nExt=xz\r\nOperation=EA\r\nPath=%5\r\nPrefix=TsArc\r\n"
                           "ExtractCmdLine=x %3 %4\r\nArchiveCmdLine=a %3 %4\r\n")
                .arg(QStringLiteral(TESSORA_SCRIPTARC), archiveWords, QStringLiteral("%1"), QStringLiteral("%2"),
                     QStringLiteral(TSARC_LIBRARY), extractWords)
                .toUtf8());
    }

    // Waits until the process has taken `signal` (its handler ran): a signal sent again
    // after that is a request of its own. False when it did not within a minute.
    bool WaitUntilDelivered(int signal) const
    {
        const quint64 bit = quint64(1) << (signal - 1);
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 60000) {
            QFile status(QStringLiteral("/proc/%1/status").arg(process.processId()));
            if (!status.open(QIODevice::ReadOnly))
                return false;
            quint64 pending = 0;
            for (const QByteArray& line : status.readAll().split('\n')) {
                if (line.startsWith("ShdPnd:") || line.startsWith("SigPnd:"))
                    pending |= line.mid(7).trimmed().toULongLong(nullptr, 16);
            }
            if (!(pending & bit))
                return true;
            QThread::msleep(1);
        }
        return false;
    }
    // What stands in the scene's tmp/: the work folders (their names end with "/") and
    // the files beside them.
    QStringList Temporary() const
    {
        QStringList names;
        for (const QFileInfo& entry : QDir(tmp).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
            names.append(entry.fileName() + (entry.isDir() ? QStringLiteral("/") : QString()));
        return names;
    }
    QStringList Names(const QString& relative) const
    {
        return QDir(folder / relative).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    }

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
    CSignalScene scene(QStringLiteral("ticks=6 tickms=250"));
    const QString source = scene.folder.WriteFile(QStringLiteral("a.txt"), "A");
    scene.Start({QStringLiteral("--progress"), QStringLiteral("-o"), QStringLiteral("out.out"), source});
    EXPECT_EQ(scene.Finish(), 0);
    // Not a terminal: a line at each stage's start (loading the library is one), then one
    // a second with the figures.
    const QStringList lines = scene.err.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 5) << scene.err;
    EXPECT_EQ(lines[0], QStringLiteral("libscriptarc.so を読み込んでいます"));
    EXPECT_EQ(lines[1], QStringLiteral("a.txt をコピーしています（1/1）"));
    EXPECT_EQ(lines[2], QStringLiteral("out.out に圧縮しています"));
    EXPECT_TRUE(lines[3].contains(QRegularExpression(QStringLiteral("^out.out に圧縮しています  \\d+%  .+/s  残り \\d+:\\d\\d$"))))
        << lines[3];
    EXPECT_EQ(lines.last(), QStringLiteral("正常終了しました。"));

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
        CSignalScene scene(QStringLiteral("ticks=2000 tickms=5"));
        const QString source = scene.folder.WriteFile(QStringLiteral("a.txt"), "A");
        scene.folder.WriteFile(QStringLiteral("out.out"), "old");
        scene.Start({QStringLiteral("--progress"), QStringLiteral("--yes"), QStringLiteral("-o"), QStringLiteral("out.out"), source});
        ASSERT_TRUE(scene.WaitForError(QStringLiteral("に圧縮しています"))) << scene.err;
        scene.Signal(signal);
        EXPECT_EQ(scene.Finish(), 128 + signal);
        EXPECT_TRUE(scene.err.endsWith(QStringLiteral("中止しました。\n"))) << scene.err;
        EXPECT_FALSE(scene.err.contains(QStringLiteral("失敗"))) << scene.err;
        EXPECT_EQ(scene.Temporary(), QStringList());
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
        scene.Signal(signal);
        const int status = scene.Finish();
        EXPECT_EQ(scene.Names(QStringLiteral("out")), QStringList{QStringLiteral("result.tar.xz")});
        EXPECT_EQ(ReadFileBytes(destination), QByteArray("the old archive"));
        if (signal == SIGINT) {
            EXPECT_EQ(status, 130) << scene.err;
            EXPECT_EQ(scene.Temporary(), QStringList());
        }
    }
}

TEST(RepackSignals, AFirstSigintWaitsForTheLibraryCallToReturn)
{
    CTestFolder gates;
    const QString gate = gates / QStringLiteral("open");
    CSignalScene scene(QStringLiteral("block=") + gate + QStringLiteral(" ticks=1"));
    const QString source = scene.folder.WriteFile(QStringLiteral("a.txt"), "A");
    scene.Start({QStringLiteral("--progress"), QStringLiteral("-o"), QStringLiteral("out.out"), source});
    ASSERT_TRUE(scene.WaitForError(QStringLiteral("に圧縮しています"))) << scene.err;
    scene.Signal(SIGINT);
    ASSERT_TRUE(scene.WaitUntilDelivered(SIGINT));
    // Had the request ended the program, nobody would say that the job was stopped.
    ASSERT_TRUE(QFile(gate).open(QIODevice::WriteOnly));
    EXPECT_EQ(scene.Finish(), 130);
    EXPECT_TRUE(scene.err.endsWith(QStringLiteral("中止しました。\n"))) << scene.err;
    EXPECT_EQ(scene.Temporary(), QStringList());
    EXPECT_FALSE(QFile::exists(scene.folder / QStringLiteral("out.out")));
}

TEST(RepackSignals, ASecondSigintEndsAHungLibraryCallAtOnce)
{
    CSignalScene scene(QStringLiteral("block=/nonexistent/never"));
    const QString source = scene.folder.WriteFile(QStringLiteral("a.txt"), "A");
    scene.Start({QStringLiteral("--progress"), QStringLiteral("-o"), QStringLiteral("out.out"), source});
    ASSERT_TRUE(scene.WaitForError(QStringLiteral("に圧縮しています"))) << scene.err;
    ASSERT_EQ(scene.Temporary().filter(QStringLiteral("/")).size(), 1);
    scene.Signal(SIGINT);
    // A second signal sent before the first was taken would merge with it.
    ASSERT_TRUE(scene.WaitUntilDelivered(SIGINT));
    scene.Signal(SIGINT);
    EXPECT_EQ(scene.Finish(), 130);
    EXPECT_FALSE(scene.err.contains(QStringLiteral("中止しました。"))) << scene.err;
    EXPECT_EQ(scene.Temporary(), QStringList());
    EXPECT_FALSE(QFile::exists(scene.folder / QStringLiteral("out.out")));
}

// The next job, whatever it does, starts by removing what the killed one left: one through
// a work folder of its own, and one that libtsarc writes straight from its source.
TEST(RepackSignals, AKilledJobsWorkFolderIsRemovedByTheNextJob)
{
    for (const QString& next : {QStringLiteral("next.out"), QStringLiteral("next.xz")}) {
        SCOPED_TRACE(next.toStdString());
        CTestFolder gates;
        const QString gate = gates / QStringLiteral("open");
        CSignalScene scene(QStringLiteral("block=") + gate);
        const QString source = scene.folder.WriteFile(QStringLiteral("a.txt"), QByteArray(1 << 20, 'a'));
        scene.Start({QStringLiteral("--progress"), QStringLiteral("-o"), QStringLiteral("out.out"), source});
        ASSERT_TRUE(scene.WaitForError(QStringLiteral("に圧縮しています"))) << scene.err;
        scene.Signal(SIGKILL);
        scene.Finish();
        const QStringList left = scene.Temporary().filter(QStringLiteral("/"));
        ASSERT_EQ(left.size(), 1) << scene.Temporary().join(u' ').toStdString();
        EXPECT_EQ(ReadFileBytes(scene.tmp + left[0] + QStringLiteral("a.txt")).size(), 1 << 20);

        ASSERT_TRUE(QFile(gate).open(QIODevice::WriteOnly));
        scene.err.clear();
        scene.Start({QStringLiteral("-o"), next, source});
        EXPECT_EQ(scene.Finish(), 0) << scene.err;
        EXPECT_EQ(scene.Temporary(), QStringList());
        EXPECT_TRUE(QFileInfo(scene.folder / next).isFile());
    }
}

TEST(RepackSignals, ASecondJobNeverTouchesTheWorkFolderOfAJobThatStillRuns)
{
    CTestFolder gates;
    const QString gate = gates / QStringLiteral("open");
    CSignalScene first(QStringLiteral("block=") + gate);
    const QString firstSource = first.folder.WriteFile(QStringLiteral("first.txt"), "first");
    first.Start({QStringLiteral("--progress"), QStringLiteral("-o"), QStringLiteral("out.out"), firstSource});
    ASSERT_TRUE(first.WaitForError(QStringLiteral("に圧縮しています"))) << first.err;
    const QStringList running = first.Temporary();

    CSignalScene second;
    second.tmp = first.tmp;
    const QString secondSource = second.folder.WriteFile(QStringLiteral("second.txt"), "second");
    second.Start({QStringLiteral("-o"), QStringLiteral("out.out"), secondSource});
    EXPECT_EQ(second.Finish(), 0) << second.err;
    EXPECT_EQ(first.Temporary(), running);

    // The first job goes on as if alone.
    ASSERT_TRUE(QFile(gate).open(QIODevice::WriteOnly));
    EXPECT_EQ(first.Finish(), 0) << first.err;
    EXPECT_EQ(ReadFileBytes(first.folder / QStringLiteral("out.out")), QByteArray("first.txt\tfirst\n"));
    EXPECT_EQ(first.Temporary(), QStringList());
}

// Once the destination is in place the job has succeeded: a request that comes while the
// program still writes its job log ends it at once, and with success.
TEST(RepackSignals, ARequestAfterTheDestinationIsInPlaceEndsWithSuccess)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        // A job log far larger than a pipe holds, written to a reader that takes nothing.
        CSignalScene scene(QString(), QStringLiteral("fill"));
        QStringList args = {QStringLiteral("-v"), QStringLiteral("-o"), QStringLiteral("out.out")};
        for (int i = 0; i < 128; ++i)
            args.append(scene.folder.WriteFile(QStringLiteral("s%1.out").arg(i), QStringLiteral("f%1\tx\n").arg(i).toUtf8()));
        const QString log = scene.folder.MakeFifo(QStringLiteral("log"));
        const int reader = ::open(QFile::encodeName(log).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        scene.process.setStandardOutputFile(log);
        scene.Start(args);
        ASSERT_TRUE(scene.WaitForError(QStringLiteral("正常終了しました。"))) << scene.err;
        scene.Signal(signal);
        EXPECT_EQ(scene.Finish(), 0) << scene.err;
        ::close(reader);
        EXPECT_TRUE(ReadFileBytes(scene.folder / QStringLiteral("out.out")).startsWith("f0\tx\n"));
        EXPECT_EQ(scene.Temporary(), QStringList());
    }
}
