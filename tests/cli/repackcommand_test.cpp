/*
 * Starts tessora-repack as a child process and checks what a user gets from it: exit status,
 * messages, the archive written and the state of the work folder. A scene supplies a temporary
 * folder with a registry that sends "out" and "arc" files to a scripted library, whose archives
 * are plain text of name, tab and content per entry, so results compare as strings. Where a
 * question or the progress line is under test, a pseudo-terminal takes the place of standard input
 * and error. Answers are typed into it before the command starts, because running the command
 * blocks until it ends. Most cases sit in tables, and a fresh scene per row keeps files of one row
 * out of the next unless the test shares one scene on purpose.
 */
#include "tests/support/tempfolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

namespace {

// What one run of the command left behind, captured after the process has ended.
struct CRun
{
    // Stays -1 for a command that crashed or was killed, so no expected status of 0, 1 or 2 can
    // match it by accident.
    int exitCode = -1;
    QString out;
    QString err; // with a terminal: everything the terminal showed
};

// A pseudo-terminal for the command's standard input and error, so that it asks its
// questions. Echo is off: what it shows is only what the command wrote.
class CTestTerminal
{
public:
    // The order matters: the device can be opened by name only after grantpt and unlockpt. The
    // expectations here record a failure but do not stop the test.
    CTestTerminal()
    {
        // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test
        // process.
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(m_master, 0);
        EXPECT_EQ(::grantpt(m_master), 0);
        // The master is made non-blocking next, since Drain reads until nothing is left and would
        // otherwise wait there for output that may not come.
        EXPECT_EQ(::unlockpt(m_master), 0);
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        // ptsname returns a buffer that its next call may overwrite, so the name is copied at
        // once.
        m_strDevice = QString::fromLocal8Bit(::ptsname(m_master));
        // Held open here too, so that the terminal outlives the command.
        m_slave = ::open(QFile::encodeName(m_strDevice).constData(), O_RDWR | O_NOCTTY);
        EXPECT_GE(m_slave, 0);
        termios mode;
        ::tcgetattr(m_slave, &mode);
        // Just the echo flag is cleared. Line-wise input stays on, which is what makes Ctrl-D at
        // the start of a line count as the end of input.
        mode.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(m_slave, TCSANOW, &mode);
    }
    ~CTestTerminal()
    {
        ::close(m_slave);
        ::close(m_master);
    }

    // The path the command's standard input and error are opened by; both then refer to this same
    // terminal.
    QString Device() const { return m_strDevice; }
    void SetColumns(int columns)
    {
        // 24 rows by `columns`, with the pixel sizes left at 0. The size belongs to the terminal,
        // not to one descriptor, so the command sees it too. Call this before the run whose line
        // width matters.
        const winsize size{24, static_cast<unsigned short>(columns), 0, 0};
        EXPECT_EQ(::ioctl(m_slave, TIOCSWINSZ, &size), 0);
    }
    // What the user types; Ctrl-D (\x04) at the start of a line ends the input.
    void Type(const QByteArray& keys) { EXPECT_EQ(::write(m_master, keys.constData(), size_t(keys.size())), keys.size()); }
    // What the command showed since the last call.
    QByteArray Drain()
    {
        // Bytes are gathered undecoded: a read may end in the middle of a multi-byte character, so
        // the caller converts to text once it has everything.
        QByteArray shown;
        char buffer[4096];
        ssize_t n;
        // With the non-blocking master, an empty terminal makes read return -1, which ends the
        // loop like an end of file would.
        while ((n = ::read(m_master, buffer, sizeof buffer)) > 0)
            shown.append(buffer, n);
        return shown;
    }

private:
    // The test's side: bytes written here are the command's input, and what the command shows is
    // read from here.
    int m_master = -1;
    // The command's side, used here to set the mode and size and to keep the terminal alive
    // between the command's exit and the last Drain.
    int m_slave = -1;
    QString m_strDevice;
};

// The batch command with a registry of the scriptable library: "out" archives are
// written, "arc" manifests extracted; `archiveOptions` go before the archive verb. Work
// folders go to the scene's own "tmp/".
class CCommandScene
{
public:
    // `archiveOptions` is put in front of the archive verb on each compression; extraction is not
    // affected by it.
    explicit CCommandScene(const QString& archiveOptions = QString())
    {
        const QString lib = QStringLiteral(TESSORA_SCRIPTARC);
        // The five-argument arg() replaces all markers in one pass, so the "%1", "%2" and "%3" it
        // inserts are not replaced again and reach the registry as the command's own placeholders.
        // "extract %2 %3 %4" becomes "extract %1 %2 %3", and with "result=0x8000" the archive line
        // becomes "result=0x8000 archive %1 %2 %3". Chained arg() calls would fill the inserted
        // markers instead.
        registry = folder.WriteFile(QStringLiteral("TessoraLib.ini"),
            QStringLiteral("\r\n[scriptarc]\r\nExt=out,arc\r\nOperation=EA\r\nPath=%1\r\nPrefix=ScriptArc\r\n"
                           "ExtractCmdLine=extract %2 %3 %4\r\nArchiveCmdLine=%5 archive %2 %3 %4\r\n")
                .arg(lib, QStringLiteral("%1"), QStringLiteral("%2"), QStringLiteral("%3"), archiveOptions)
                .toUtf8());
        // A folder of its own lets a test tell leftovers of the command apart from its sources and
        // its result.
        tmp = folder.MakeFolder(QStringLiteral("tmp"));
        // Relative arguments such as "result.out" resolve against this; a test may change it
        // before Run.
        workingDirectory = folder.Path();
    }

    // Runs the command without a terminal, or on `terminal` when one is given. A command
    // still running after `timeoutMs` is killed and fails the test.
    CRun Run(const QStringList& args, CTestTerminal* terminal = nullptr, int timeoutMs = 60000) const
    {
        QProcess process;
        process.setWorkingDirectory(workingDirectory);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Added to the inherited environment rather than replacing it, so the program still finds
        // what it needs from the system.
        environment.insert(QStringLiteral("TMPDIR"), tmp);
        process.setProcessEnvironment(environment);
        if (terminal) {
            // Standard output stays a pipe even with a terminal, so the log in CRun::out does not
            // mix with the questions and the progress.
            process.setStandardInputFile(terminal->Device());
            process.setStandardErrorFile(terminal->Device());
        } else {
            process.setStandardInputFile(QProcess::nullDevice()); // no terminal to ask on
        }
        // The registry is read from the member at the time of the call, so a test can point it to
        // another file after the scene is built.
        process.start(QStringLiteral(TESSORA_REPACK), QStringList{QStringLiteral("--registry"), registry} + args);
        QByteArray shown;
        QElapsedTimer clock;
        clock.start();
        // Waits in steps of 50 ms and empties the terminal in between. If nobody read it, its
        // buffer could fill up and block the command in a write until the time limit.
        while (!process.waitForFinished(50) && clock.elapsed() < timeoutMs) {
            if (terminal)
                shown += terminal->Drain();
        }
        // The process state decides, not the clock: a command that ended during the last step is
        // not reported as hanging.
        if (process.state() != QProcess::NotRunning) {
            ADD_FAILURE() << "tessora-repack still runs after " << timeoutMs << " ms: " << args.join(u' ');
            process.kill();
            process.waitForFinished();
        }
        // Picks up what was written after the last step, such as the closing message.
        if (terminal)
            shown += terminal->Drain();
        else
            shown = process.readAllStandardError();
        // A command killed above counts as a crash exit and so yields -1, whatever exitCode()
        // says.
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(shown)};
    }

    // Expects the file `name` of the scene's folder to hold `content`, or to be missing
    // when `content` is null.
    void ExpectFile(const char* content, const QString& name = QStringLiteral("result.out")) const
    {
        // Null is the tables' way to say that no file may exist under that name. The content is a
        // C string, so it cannot hold a zero byte.
        if (content) {
            EXPECT_EQ(ReadFileBytes(folder / name), QByteArray(content)) << name;
        } else {
            EXPECT_FALSE(QFileInfo::exists(folder / name)) << name;
        }
    }
    // QDir::System adds entries such as FIFOs and sockets, which a plain listing would leave out.
    // A test that expects this to be empty checks that the work folder was removed.
    QStringList TmpEntries() const { return QDir(tmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System); }

    // Built before the constructor's body runs, which then creates the registry and "tmp/" inside
    // it.
    CTestFolder folder;
    QString registry;
    QString tmp;
    QString workingDirectory;
};

} // namespace

// An archive among the sources is extracted and a plain file is copied, so the result holds
// inner.txt and not a.arc.
TEST(RepackCommand, RunsTheJobAndPrintsTheLogOnRequest)
{
    CCommandScene scene;
    // A manifest in the library's text form: entry name, tab, content.
    const QString arc = scene.folder.WriteFile(QStringLiteral("a.arc"), "inner.txt\tI\n");
    const QString txt = scene.folder.WriteFile(QStringLiteral("b.txt"), "B");
    const CRun run = scene.Run({QStringLiteral("-v"), QStringLiteral("-o"), QStringLiteral("result.out"), arc, txt});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // b.txt comes first although a.arc is the first source: the entries do not follow the order of
    // the command line.
    EXPECT_EQ(ReadFileBytes(scene.folder / QStringLiteral("result.out")), QByteArray("b.txt\tB\ninner.txt\tI\n"));
    // Compared whole: without a terminal a successful run prints the closing message on standard
    // error and no progress. The log goes to standard output.
    EXPECT_EQ(run.err, QStringLiteral("正常終了しました。\n"));
    // The extraction is the first thing logged, with the source's absolute path in quotes as its
    // first argument.
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("[extract command line]\nextract \"%1\" \"").arg(arc))) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("[archive output]\nok\n"))) << run.out.toStdString();
}

// The command runs in the scene's folder, and both "in/..." and "./in/..." must reach the same
// files as absolute paths would.
TEST(RepackCommand, RelativeSourcesAreFoundFromTheCurrentDirectory)
{
    CCommandScene scene;
    scene.folder.WriteFile(QStringLiteral("in/a.arc"), "inner.txt\tI\n");
    scene.folder.WriteFile(QStringLiteral("in/b.txt"), "B");
    const CRun run = scene.Run({QStringLiteral("-o"), QStringLiteral("result.out"), QStringLiteral("in/a.arc"), QStringLiteral("./in/b.txt")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadFileBytes(scene.folder / QStringLiteral("result.out")), QByteArray("b.txt\tB\ninner.txt\tI\n"));
}

// Failed jobs, refusals and cancelled questions give 1, a wrong command line gives 2. Each row
// also fixes what must be at the destination afterwards, which is not always nothing.
TEST(RepackCommand, ExitStatusFollowsTheJobAndItsQuestions)
{
    struct Row
    {
        const char* name;
        QString archiveOptions;
        bool existing;
        QStringList options;
        int exitCode;
        const char* errContains;
        const char* archive; // the destination afterwards; null: none
    };
    // When the library reports 0x8000, the archive it wrote is still expected at the destination.
    // In the clash rows the digit tells which source won: "1" is the first same.txt, "2" the
    // second.
    const Row rows[] = {
        {"compression fails", QStringLiteral("result=0x8000"), false, {}, 1, "圧縮に失敗しました。（0x8000）", "same.txt\t1\n"},
        {"existing destination without a terminal is kept", QString(), true, {}, 1, "上書きまたは追加", "old"},
        {"existing destination with --yes", QString(), true, {QStringLiteral("--yes")}, 0, "正常終了しました。", "same.txt\t1\n"},
        {"existing destination with --no", QString(), true, {QStringLiteral("--no")}, 1, "-> No", "old"},
        {"clash asked without a terminal cancels", QString(), false, {QStringLiteral("--on-conflict=ask")}, 1, "cancel", nullptr},
        {"clash skipped", QString(), false, {QStringLiteral("--on-conflict=skip")}, 0, "正常終了しました。", "same.txt\t1\n"},
        {"clash overwritten", QString(), false, {QStringLiteral("--on-conflict=overwrite")}, 0, "正常終了しました。", "same.txt\t2\n"},
        {"no archiver for the extension", QString(), false, {QStringLiteral("-o"), QStringLiteral("x.zzz")}, 1, "圧縮方法が分かりません", nullptr},
        {"unknown option", QString(), false, {QStringLiteral("--frobnicate")}, 2, "unknown option --frobnicate", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CCommandScene scene(row.archiveOptions);
        if (row.existing)
            scene.folder.WriteFile(QStringLiteral("result.out"), "old");
        // Same file name in two folders: passed together, they clash in the work folder.
        const QStringList sources{scene.folder.WriteFile(QStringLiteral("1/same.txt"), "1"),
                                  scene.folder.WriteFile(QStringLiteral("2/same.txt"), "2")};
        // Without an --on-conflict option just the first source is passed, so such a row meets no
        // name clash and tests one thing.
        const QStringList clash = row.options.filter(QStringLiteral("--on-conflict")).isEmpty() ? QStringList{sources[0]} : sources;
        // The row's options follow "-o result.out", so a row's own "-o x.zzz" comes later and
        // replaces the destination.
        const CRun run = scene.Run(QStringList{QStringLiteral("-o"), QStringLiteral("result.out")} + row.options + clash);
        EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(row.errContains))) << run.err;
        scene.ExpectFile(row.archive);
        // Checked for all rows, though it matters to the one that names x.zzz: the refusal must
        // not leave an empty file there.
        scene.ExpectFile(nullptr, QStringLiteral("x.zzz"));
        // The work folder must be gone after failures and cancellations as well as after success.
        EXPECT_TRUE(scene.TmpEntries().isEmpty()) << scene.TmpEntries().join(u',');
    }
}

// Usage errors are told from job failures by exit status 2 together with the usage text.
TEST(RepackCommand, OptionsAndTheirUsageErrors)
{
    struct Row { const char* name; QStringList args; int exitCode; const char* errContains; const char* archive; };
    const Row rows[] = {
        {"--output=DEST", {QStringLiteral("--output=result.out"), QStringLiteral("b.txt")}, 0, "正常終了しました。", "b.txt\tB\n"},
        {"-- makes what follows sources", {QStringLiteral("-o"), QStringLiteral("result.out"), QStringLiteral("--"), QStringLiteral("-v")},
         0, "正常終了しました。", "-v\tV\n"},
        {"-o without its value", {QStringLiteral("b.txt"), QStringLiteral("-o")}, 2, "-o needs a value", nullptr},
        {"--on-conflict without its value", {QStringLiteral("-o"), QStringLiteral("result.out"), QStringLiteral("--on-conflict")},
         2, "--on-conflict needs a value", nullptr},
        {"--on-conflict with a word it does not know",
         {QStringLiteral("-o"), QStringLiteral("result.out"), QStringLiteral("--on-conflict=maybe"), QStringLiteral("b.txt")},
         2, "--on-conflict takes overwrite, skip or ask, not \"maybe\"", nullptr},
        {"no destination", {QStringLiteral("b.txt")}, 2, "no destination", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CCommandScene scene;
        scene.folder.WriteFile(QStringLiteral("b.txt"), "B");
        // A source that looks like an option. After "--" it must be packed as the file "-v" with
        // content "V".
        scene.folder.WriteFile(QStringLiteral("-v"), "V");
        const CRun run = scene.Run(row.args);
        EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(row.errContains))) << run.err;
        // Ties the two together in both directions: the usage text appears with status 2 and is
        // absent with any other.
        EXPECT_EQ(run.err.contains(QStringLiteral("Usage: tessora-repack")), row.exitCode == 2) << run.err;
        EXPECT_TRUE(run.out.isEmpty()) << run.out; // -v after "--" is no option
        scene.ExpectFile(row.archive);
    }
}

// Covers the overwrite question and the name clash, including unknown answers and the end of
// input, which must count as refusal and not as consent.
TEST(RepackCommand, QuestionsAreAskedAndAnsweredOnTheTerminal)
{
    struct Row
    {
        const char* name;
        bool existing;    // the destination exists: the overwrite question
        QByteArray typed;
        int exitCode;
        const char* archive;
        int asked;         // how often the question was asked
        // Because echo is off, the typed name is not shown and a refusal follows directly after
        // the "new name: " prompt.
        QStringList shown; // texts the terminal showed besides
    };
    // Both texts must match the command's questions exactly, since they are counted in its output.
    const QString overwrite = QStringLiteral("上書きまたは追加（圧縮オプションによる）しますか？ [y/n]");
    const QString clash = QStringLiteral("same.txt はすでに存在しています。 [o]verwrite, [s]kip, [r]ename, [c]ancel?");
    // In the rename row each "r" leads to a name prompt. Five names are refused (a path upwards,
    // ".", "..", a path into a subfolder and the name already taken), and after each the question
    // comes again. The sixth, new.txt, is accepted, hence six questions. An unknown answer asks
    // again the same way: "maybe" then "y" makes two.
    const Row rows[] = {
        {"an answer it does not know asks again; y overwrites", true, "maybe\ny\n", 0, "same.txt\t1\n", 2, {}},
        {"n keeps the destination", true, "n\n", 1, "old", 1, {}},
        {"input ends: the destination is kept", true, "\x04", 1, "old", 1, {}},
        {"o overwrites", false, "o\n", 0, "same.txt\t2\n", 1, {}},
        {"s skips", false, "s\n", 0, "same.txt\t1\n", 1, {}},
        {"c cancels", false, "c\n", 1, nullptr, 1, {}},
        {"input ends: cancelled", false, "\x04", 1, nullptr, 1, {}},
        {"r refuses taken names and what is no file name, then renames", false,
         "r\n../escape.txt\nr\n.\nr\n..\nr\nsub/x.txt\nr\nsame.txt\nr\nnew.txt\n", 0, "new.txt\t2\nsame.txt\t1\n", 6,
         {QStringLiteral("new name: ../escape.txt はファイル名として使用できません。"),
          QStringLiteral("new name: . はファイル名として使用できません。"), QStringLiteral("new name: .. はファイル名として使用できません。"),
          QStringLiteral("new name: sub/x.txt はファイル名として使用できません。"),
          QStringLiteral("new name: same.txt はすでに存在しています。")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CCommandScene scene;
        if (row.existing)
            scene.folder.WriteFile(QStringLiteral("result.out"), "old");
        // With an existing destination this is the one source; otherwise a second same.txt is
        // added below. A row therefore meets one of the two questions, not both.
        QStringList args{QStringLiteral("-o"), QStringLiteral("result.out"), scene.folder.WriteFile(QStringLiteral("1/same.txt"), "1")};
        if (!row.existing)
            args.append(scene.folder.WriteFile(QStringLiteral("2/same.txt"), "2"));
        CTestTerminal terminal;
        // Typed before the command exists: the terminal keeps the lines until they are read, and
        // Run does not return in time to type later.
        terminal.Type(row.typed);
        const CRun run = scene.Run(args, &terminal);
        EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
        // The exact count catches a question asked twice as well as one not asked at all.
        EXPECT_EQ(run.err.count(row.existing ? overwrite : clash), row.asked) << run.err;
        for (const QString& text : row.shown)
            EXPECT_TRUE(run.err.contains(text)) << text << "\n---\n" << run.err;
        scene.ExpectFile(row.archive);
        EXPECT_TRUE(scene.TmpEntries().isEmpty()) << scene.TmpEntries().join(u','); // nothing escaped the work folder
    }
}

// The job must stop while it works out its paths, before a work folder or a destination appears.
TEST(RepackCommand, PathsThatNameNoFileFailBeforeAnythingIsCreated)
{
    // 250 + 4 = 254 characters, within the usual limit of 255 for one name, so the name by itself
    // is valid. Joined to a folder path of about 3900 characters it passes Linux's path limit of
    // 4096.
    const QString tooLong = QString(250, u'x') + QStringLiteral(".out");
    const QString notAbsolute = QStringLiteral(" の絶対パスを取得できませんでした。\n");
    // `created` is a path that must still be missing after the run; null means that there is none
    // to check beyond result.out.
    struct Row { const char* name; bool deep; QStringList args; QString errContains; const char* created; };
    const Row rows[] = {
        {"relative destination too long for the current folder", true, {QStringLiteral("-o"), tooLong}, tooLong + notAbsolute, nullptr},
        {"relative source too long for the current folder", true,
         {QStringLiteral("-o"), QStringLiteral("ABS/result.out"), QString(250, u's')}, QString(250, u's') + notAbsolute, nullptr},
        {"destination ending with \"/\": a folder without extension", false, {QStringLiteral("-o"), QStringLiteral("out/dir.out/")},
         QStringLiteral("圧縮先ファイルの拡張子に対する圧縮方法が分かりません。\n"), "out/dir.out"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CCommandScene scene;
        // The parent folder exists, so the row with "out/dir.out/" cannot fail merely for lack of
        // it.
        scene.folder.MakeFolder(QStringLiteral("out"));
        if (row.deep)
            scene.workingDirectory = scene.folder.MakeDeepFolder(3900);
        QStringList args = row.args;
        // The table is filled before the scene exists, so "ABS/" holds the place of its folder.
        // The absolute destination leaves the relative source as the path that is too long.
        args.replaceInStrings(QStringLiteral("ABS/"), scene.folder.Path());
        // A valid source given by absolute path, so that no row fails for having no source.
        args.append(scene.folder.WriteFile(QStringLiteral("b.txt"), "B"));
        const CRun run = scene.Run(args);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        // The message must come first on standard error, which shows that nothing else was
        // reported before it.
        EXPECT_TRUE(run.err.startsWith(row.errContains)) << run.err;
        EXPECT_FALSE(run.err.contains(QStringLiteral("正常終了しました。"))) << run.err;
        EXPECT_TRUE(scene.TmpEntries().isEmpty()) << scene.TmpEntries().join(u',');
        scene.ExpectFile(nullptr);
        if (row.created)
            scene.ExpectFile(nullptr, QString::fromUtf8(row.created));
    }
}

// Opening a FIFO or reading an endless device could block for ever, so the command has to
// recognize such sources by their type and refuse them with a reason.
TEST(RepackCommand, SourcesThatAreNoRegularFilesFailWithoutWaiting)
{
    CCommandScene scene;
    // Nobody writes to this one: a plain open for reading would wait for a writer.
    const QString lonelyFifo = scene.folder / QStringLiteral("lonely.fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(lonelyFifo).constData(), 0600), 0);
    const QString fedFifo = scene.folder / QStringLiteral("fed.fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fedFifo).constData(), 0600), 0);
    // On Linux, opening a FIFO for both reading and writing succeeds without a partner. The
    // descriptor then serves as the writer until it is closed after the loop.
    const int writer = ::open(QFile::encodeName(fedFifo).constData(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    // With data waiting, a reader would get four bytes and then wait for more, because the writer
    // stays open.
    ASSERT_EQ(::write(writer, "data", 4), 4);
    const QString socket = scene.folder / QStringLiteral("a.socket");
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed and one byte is held back, so the path keeps its terminating zero.
    std::strncpy(address.sun_path, QFile::encodeName(socket).constData(), sizeof address.sun_path - 1);
    // bind alone creates the socket file; no connection is accepted, so listen is not needed.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    const QString fifoReason = QStringLiteral("通常のファイルではなく、名前付きパイプ（FIFO）です。");
    struct Row { const char* name; QString source; QString reason; };
    const Row rows[] = {
        {"FIFO without a writer", lonelyFifo, fifoReason},
        {"FIFO with a writer", fedFifo, fifoReason},
        {"character device", QStringLiteral("/dev/zero"), QStringLiteral("通常のファイルではなく、デバイスファイルです。")},
        {"socket", socket, QStringLiteral("通常のファイルではなく、ソケットです。")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A shorter limit than the default, so that a command waiting on a source fails after 20
        // seconds and not after 60.
        const CRun run = scene.Run({QStringLiteral("-o"), QStringLiteral("result.out"), row.source}, nullptr, 20000);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        // The file name the copy would have had: "/dev/zero" gives "zero".
        const QString name = row.source.mid(row.source.lastIndexOf(u'/') + 1);
        // The work folder's name is a number that differs between runs, hence \d+. The paths and
        // the reason are escaped so that their dots and brackets match literally, and the anchors
        // allow no other output around the message.
        const QRegularExpression message(QStringLiteral("^%1 を %2\\d+/%3 にコピーできませんでした。\n%4\n$")
                                             .arg(QRegularExpression::escape(row.source), QRegularExpression::escape(scene.tmp),
                                                  QRegularExpression::escape(name), QRegularExpression::escape(row.reason)));
        EXPECT_TRUE(message.match(run.err).hasMatch()) << run.err;
        scene.ExpectFile(nullptr);
        // The work folder had been chosen by then, as its path is in the message, and it must be
        // removed again.
        EXPECT_TRUE(scene.TmpEntries().isEmpty()) << scene.TmpEntries().join(u',');
    }
    ::close(writer);
    ::close(listener);

    // A file whose size says 0 still has its content copied.
    QFile version(QStringLiteral("/proc/version"));
    ASSERT_TRUE(version.open(QIODevice::ReadOnly));
    // /proc files report size 0, so a copy that trusts the size would be empty. The content read
    // here is what the archive must hold.
    const QByteArray content = version.readAll();
    ASSERT_FALSE(content.isEmpty());
    const CRun run = scene.Run({QStringLiteral("-o"), QStringLiteral("result.out"), QStringLiteral("/proc/version")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The "\n" is the one the library puts after an entry, in addition to any line end in the
    // content itself. The temporary array lives until the call returns, so the pointer stays
    // valid.
    scene.ExpectFile(QByteArray("version\t" + content + "\n").constData());
}

// The registry is checked although no source is given, and its message comes first.
TEST(RepackCommand, UnreadableRegistryFileStopsWithItsMessage)
{
    CCommandScene scene;
    // Replaces the scene's valid registry under the same name with a section header that lacks its
    // closing bracket.
    scene.folder.WriteFile(QStringLiteral("TessoraLib.ini"), "[broken\r\n");
    const CRun run = scene.Run({QStringLiteral("-o"), QStringLiteral("result.out")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.startsWith(QStringLiteral("設定ファイルの記述フォーマットが不適切です。"))) << run.err.toStdString();
}

// A registry that cannot be a settings file must be refused by name, without waiting on it and
// without reading endless or huge input.
TEST(RepackCommand, RegistryOptionNamingNoReadableFileStopsWithItsName)
{
    CCommandScene scene;
    const QString fifo = scene.folder.MakeFifo(QStringLiteral("fifo.ini"));
    const QString huge = scene.folder.WriteFile(QStringLiteral("huge.ini"), "[s]\r\n");
    // 64 * 1024 * 1024 + 1 = 67108865 bytes, one more than the 64 MB the message names, so the
    // limit is tested at its edge.
    ASSERT_TRUE(QFile::resize(huge, 64 * 1024 * 1024 + 1)); // sparse: no room taken
    const QString missing = scene.folder / QStringLiteral("missing.ini");
    const QString notAFile = QStringLiteral("設定ファイルが通常のファイルではありません。\nFile: ");
    struct Row { const char* name; QString registry; QString message; };
    // The (2) after the missing file is the system's error number ENOENT.
    const Row rows[] = {
        {"a device of endless bytes", QStringLiteral("/dev/zero"), notAFile + QStringLiteral("/dev/zero\n")},
        {"a FIFO without a writer", fifo, notAFile + fifo + u'\n'},
        {"a file beyond any settings file's size", huge,
         QStringLiteral("設定ファイルが大きすぎます。読み込めるのは 64 MB までです。\nFile: ") + huge + u'\n'},
        {"a missing file", missing, missing + QStringLiteral(" が見つかりませんでした。(2)\n")},
    };
    // A valid source, so that the registry is the one cause of failure.
    const QString source = scene.folder.WriteFile(QStringLiteral("a.txt"), "A");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Run passes this member to --registry, so the same scene can serve all rows.
        scene.registry = row.registry;
        const CRun run = scene.Run({QStringLiteral("-o"), QStringLiteral("result.out"), source});
        EXPECT_EQ(run.exitCode, 1);
        // Exact equality: no closing message and no second error may follow.
        EXPECT_EQ(run.err, row.message);
        EXPECT_FALSE(QFile::exists(scene.folder / QStringLiteral("result.out")));
    }
}

// On a terminal the progress is one line rewritten in place, cut to the terminal's width
// (Japanese characters take two columns), and cleared before the closing message.
TEST(RepackCommand, ProgressOnATerminalIsOneLineRewrittenInPlace)
{
    struct Row { const char* name; QStringList options; bool progress; };
    const Row rows[] = {
        {"a terminal shows progress", {}, true},
        {"-q shows none", {QStringLiteral("-q")}, false},
    };
    // Narrow enough that the stage texts have to be cut. "a.txt をコピーしています" takes 6 + 9 * 2 = 24
    // columns, which already does not fit below 24.
    const int columns = 24;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CCommandScene scene(QStringLiteral("ticks=25 tickms=20"));
        CTestTerminal terminal;
        // Must come before Run, which blocks until the command has ended.
        terminal.SetColumns(columns);
        const CRun run = scene.Run(row.options + QStringList{QStringLiteral("-o"), QStringLiteral("result.out"),
                                                             scene.folder.WriteFile(QStringLiteral("a.txt"), "A")},
                                   &terminal);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        if (!row.progress) {
            // ESC [ K clears to the end of the line and is part of each progress rewrite, so its
            // absence shows that -q wrote none.
            EXPECT_FALSE(run.err.contains(QStringLiteral("\x1b[K"))) << run.err.toStdString();
            continue;
        }
        // The full texts of the steps that may be shown. Which of them appear depends on timing,
        // so none is required by itself.
        const QStringList stages{QStringLiteral("libscriptarc.so を読み込んでいます"), QStringLiteral("a.txt をコピーしています"),
                                 QStringLiteral("result.out に圧縮しています")};
        // Each rewrite starts with a carriage return, so the pieces are the states of the line.
        // The terminal also sends "\n" as "\r\n", which makes pieces that are no progress; the
        // check for the clearing sequence skips them.
        const QStringList lines = run.err.split(u'\r', Qt::SkipEmptyParts);
        int rewritten = 0;
        for (const QString& line : lines) {
            if (!line.endsWith(QStringLiteral("\x1b[K")))
                continue; // the closing message after the cleared line
            // Drops the three characters ESC, "[" and "K" and leaves the visible text.
            const QString text = line.chopped(3);
            if (text.isEmpty())
                continue; // the clearing itself
            ++rewritten;
            // Counts columns, not characters: one for ASCII and two for anything else, which fits
            // the texts used here.
            int used = 0;
            for (const QChar c : text)
                used += c.unicode() < 0x80 ? 1 : 2;
            // Strictly less, so the last column stays free and the cursor does not wrap to a new
            // line, where a carriage return could no longer reach the old text.
            EXPECT_LT(used, columns) << text.toStdString();
            // Accepts a stage text that was cut short and also one with something after it: the
            // text is first shortened to the stage's length and must then be a beginning of that
            // stage.
            EXPECT_TRUE(std::any_of(stages.begin(), stages.end(),
                                    [&](const QString& stage) { return stage.startsWith(text.left(stage.size())); }))
                << text.toStdString();
        }
        // One text would not prove that the line was rewritten; two do, without depending on how
        // many updates the timing allows.
        EXPECT_GE(rewritten, 2) << run.err.toStdString();
        // The message starts on a cleared line, not after the progress text.
        EXPECT_TRUE(run.err.contains(QStringLiteral("\r\x1b[K正常終了しました。"))) << run.err.toStdString();
    }
}
