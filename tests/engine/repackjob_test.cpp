/*
 * Runs whole repack jobs with a scriptable library and checks the archive, the library calls, the
 * log, the messages, the history and the folders left behind. CJobScene builds the surroundings, a
 * test adds sources, answers and library options, and Run starts the job. The library logs its
 * command lines to calls.txt, which Calls() reads back, and its archives are plain text, so
 * Archive() can be compared with a string. TMPDIR and the current directory are shared by the
 * whole process; the scene changes both and its destructor restores them. The last test calls the
 * history function directly.
 */
#include "engine/repackjob.h"

#include "platform/paths.h"
#include "tests/engine/repackhost.h"
#include "tests/support/librecords.h"
#include "tests/support/tempfolder.h"
#include "tests/support/unprivileged.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <sys/stat.h>

namespace {

const QString kSuccess = QStringLiteral("正常終了しました。");

// One job's surroundings: a test folder as current directory, its "tmp/" as TMPDIR, and a
// registry of the scriptable library: record 0 compresses ".out", record 1 extracts ".arc".
class CJobScene
{
public:
    // Both process-wide values are saved before they are changed. A test may set TMPDIR or the
    // current directory again later; the destructor still brings back what was there before the
    // scene.
    CJobScene()
    {
        ::chmod(QFile::encodeName(folder.Path()).constData(), 0777); // reachable when unprivileged
        tmp = folder.MakeFolder(QStringLiteral("tmp"));
        ::chmod(QFile::encodeName(tmp).constData(), 0777);
        savedTmpdir = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(tmp));
        savedCwd = QDir::currentPath();
        QDir::setCurrent(folder.Path());
        calls = folder / QStringLiteral("calls.txt");
        host.registry = {Library(QStringLiteral("out"), LIBOP_ARCHIVE, QStringLiteral("archive %1 %2 %3")),
                         Library(QStringLiteral("arc"), LIBOP_EXTRACT, QStringLiteral("extract %1 %2 %3"))};
        host.destination = QStringLiteral("result.out");
    }
    ~CJobScene()
    {
        QDir::setCurrent(savedCwd);
        qputenv("TMPDIR", savedTmpdir);
    }

    CLibInfo Library(const QString& ext, int32_t operation, const QString& command) const
    {
        CLibInfo info;
        info.m_strExt = ext;
        info.m_nOperation = operation;
        info.m_strPath = QStringLiteral(TESSORA_SCRIPTARC);
        info.m_strPrefix = QStringLiteral("ScriptArc");
        // arg() with two values fills both in one pass, so the placeholders inside `command` stay
        // for the job to expand: "log=<calls> archive %1 %2 %3". The record gets one template; the
        // extraction bit decides which.
        const QString templ = QStringLiteral("log=%1 %2").arg(calls, command);
        (operation & LIBOP_EXTRACT ? info.m_strExtractCmdLine : info.m_strArchiveCmdLine) = templ;
        return info;
    }
    // Sets the options before the verb of a record's template ("result=0x8000", ...).
    void SetOptions(int record, const QString& options)
    {
        PrependCommandOptions(host.registry[record], options);
    }

    QString Source(const QString& name, const QByteArray& content) { return folder.WriteFile(name, content); }
    // One line for each library call, in order. Skipping empty parts drops the piece after the
    // last newline, so the size is the number of calls.
    QStringList Calls() const
    {
        return QString::fromUtf8(ReadFileBytes(calls)).split(u'\n', Qt::SkipEmptyParts);
    }
    // Exactly one call counts; a second compression would make this false as well.
    bool ArchiveCalled() const { return Calls().filter(QStringLiteral(" archive ")).size() == 1; }
    QStringList WorkFolders() const { return QDir(tmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System); }
    // The text has one line per entry, "name<TAB>content" for a file and "name/" for a folder. It
    // reads result.out, so it suits tests that keep the default destination.
    QString Archive() const { return QString::fromUtf8(ReadFileBytes(folder / QStringLiteral("result.out"))); }
    bool Run() { return RunRepackJob(host); }

    CTestFolder folder;
    CTestRepackHost host;
    QString tmp;
    QString calls;

private:
    QByteArray savedTmpdir;
    QString savedCwd;
};

// The log's form for one library call: the expanded command line, then the library's output, each
// followed by an empty line and with CRLF ends. Blocks of several calls are simply joined.
QString LogBlock(const QString& heading, const QString& commandLine, const QString& output)
{
    return QStringLiteral("[%1 command line]\r\n%2\r\n\r\n[%1 output]\r\n%3\r\n\r\n").arg(heading, commandLine, output);
}

} // namespace

TEST(RepackJob, ExtractsCopiesAndCompressesIntoTheDestination)
{
    CJobScene scene;
    const QString arc = scene.Source(QStringLiteral("src/a.arc"), "x/one.txt\tONE\nempty/\n");
    const QString txt = scene.Source(QStringLiteral("src/b.txt"), "BEE");
    const QString bare = scene.Source(QStringLiteral("src/c"), "SEE");
    const QString unknown = scene.Source(QStringLiteral("src/d.zzz"), "DEE");
    // Only a.arc has a library that extracts it. The plain file, the one without extension and the
    // one with an unknown extension are copied.
    scene.host.sources = {arc, txt, bare, unknown};
    const QString cwdBefore = QDir::currentPath();

    EXPECT_TRUE(scene.Run());

    // The entries come in name order, not in the order of the sources, and the empty folder from
    // a.arc is kept.
    EXPECT_EQ(scene.Archive(), QStringLiteral("b.txt\tBEE\nc\tSEE\nd.zzz\tDEE\nempty/\nx/\nx/one.txt\tONE\n"));
    const QStringList calls = scene.Calls();
    ASSERT_EQ(calls.size(), 2);
    // The work folder is a number below TMPDIR that cannot be known beforehand, so the pattern
    // captures it. The paths are escaped because a dot in them would match any character.
    const QRegularExpression extract(QStringLiteral("^log=\\S+ extract \"%1\" \"(%2\\d+/)\" \\*\\.\\*$")
                                         .arg(QRegularExpression::escape(arc), QRegularExpression::escape(scene.tmp)));
    const QRegularExpressionMatch match = extract.match(calls[0]);
    ASSERT_TRUE(match.hasMatch()) << calls[0].toStdString();
    const QString work = match.captured(1);
    // The captured folder must return here: both calls work on the same one. The destination is
    // absolute in the call, while the history below keeps it as typed.
    EXPECT_EQ(calls[1], QStringLiteral("log=%1 archive \"%2\" \"%3\" *.*").arg(scene.calls, scene.folder / QStringLiteral("result.out"), work));
    EXPECT_EQ(scene.host.jobLog, LogBlock(QStringLiteral("extract"), calls[0], QStringLiteral("ok"))
                                     + LogBlock(QStringLiteral("archive"), calls[1], QStringLiteral("ok")));
    EXPECT_EQ(scene.host.MessageTexts(), QStringList{kSuccess});
    EXPECT_EQ(scene.host.history, QStringList{QStringLiteral("result.out")});
    EXPECT_EQ(scene.host.shownDestination, QStringLiteral("result.out"));
    EXPECT_TRUE(scene.WorkFolders().isEmpty());
    EXPECT_EQ(QDir::currentPath(), cwdBefore);
}

TEST(RepackJob, EveryFailureEndsAsDesignedAndLeavesNoWorkFolder)
{
    // `messages` is a function because the texts contain the scene's paths. `historyUpdated` tells
    // how far the job came: it is false for failures found before the destination was remembered.
    struct Row
    {
        const char* name;
        std::function<void(CJobScene&)> arrange;
        std::function<QStringList(const CJobScene&)> messages; // expected, in order
        bool historyUpdated;
        bool archiveCalled;
    };
    const auto noMessages = [](const CJobScene&) { return QStringList(); };
    const Row rows[] = {
        {"destination without extension",
         [](CJobScene& s) { s.host.destination = QStringLiteral("result"); },
         [](const CJobScene&) { return QStringList{QStringLiteral("圧縮先ファイルの拡張子に対する圧縮方法が分かりません。")}; },
         false, false},
        {"no library compresses the extension",
         [](CJobScene& s) { s.host.destination = QStringLiteral("result.arc"); },
         [](const CJobScene&) { return QStringList{QStringLiteral("圧縮先ファイルの拡張子に対する圧縮方法が分かりません。")}; },
         false, false},
        {"archive library cannot be loaded",
         [](CJobScene& s) { s.host.registry[0].m_strPath = s.folder / QStringLiteral("libnone.so"); },
         [](const CJobScene& s) {
             // The "/" puts the test folder's path in front of the whole text, so the expected
             // message begins with the library's absolute path.
             return QStringList{s.folder / QStringLiteral("libnone.so をロードできませんでした。\r\n")
                                + s.folder / QStringLiteral("libnone.so: cannot open shared object file: No such file or directory(2)")};
         },
         false, false},
        {"destination exists and the answer is No",
         [](CJobScene& s) { s.Source(QStringLiteral("result.out"), "old"); s.host.yesNoAnswers = {false}; },
         [](const CJobScene& s) {
             // The question itself is the one message: a No ends the job without another word.
             return QStringList{s.folder / QStringLiteral("result.out はすでに存在しています。\n上書きまたは追加（圧縮オプションによる）しますか？")};
         },
         false, false},
        {"work folder cannot be created",
         [](CJobScene&) { qputenv("TMPDIR", "/nonexistent-tessora-tmp"); },
         [](const CJobScene&) { return QStringList{QStringLiteral("一時ディレクトリの取得に失敗しました。\r\nNo such file or directory(2)")}; },
         false, false},
        {"extraction library cannot be loaded",
         [](CJobScene& s) {
             // The same failure as for the archive library above, but it is met later, when the
             // destination is already in the history.
             s.host.registry[1].m_strPath = s.folder / QStringLiteral("libnone.so");
             s.host.sources = {s.Source(QStringLiteral("a.arc"), "f\tF\n")};
         },
         [](const CJobScene& s) {
             return QStringList{s.folder / QStringLiteral("libnone.so をロードできませんでした。\r\n")
                                + s.folder / QStringLiteral("libnone.so: cannot open shared object file: No such file or directory(2)")};
         },
         true, false},
        {"extraction result 0x8000",
         [](CJobScene& s) {
             s.SetOptions(1, QStringLiteral("result=0x8000"));
             // The failed extraction ends the job; b.txt could still be copied, but no archive is
             // made from it.
             s.host.sources = {s.Source(QStringLiteral("a.arc"), "f\tF\n"), s.Source(QStringLiteral("b.txt"), "B")};
         },
         [](const CJobScene& s) { return QStringList{s.folder / QStringLiteral("a.arc の展開に失敗しました。（0x8000）")}; },
         true, false},
        {"conflict dialog cancelled",
         [](CJobScene& s) { s.host.sources = {s.Source(QStringLiteral("1/same.txt"), "1"), s.Source(QStringLiteral("2/same.txt"), "2")}; },
         noMessages, true, false},
        {"copy fails",
         [](CJobScene& s) { s.host.sources = {s.folder / QStringLiteral("gone.txt")}; },
         [](const CJobScene& s) {
             // The work folder's number is random: the text is matched as a pattern.
             return QStringList{QStringLiteral("^%1 を %2\\d+/gone.txt にコピーできませんでした。\r\nNo such file or directory\\(2\\)$")
                                    .arg(QRegularExpression::escape(s.folder / QStringLiteral("gone.txt")),
                                         QRegularExpression::escape(s.tmp))};
         },
         true, false},
        {"compression result 0x8000",
         [](CJobScene& s) { s.SetOptions(0, QStringLiteral("result=0x8000")); },
         [](const CJobScene&) { return QStringList{QStringLiteral("圧縮に失敗しました。（0x8000）")}; },
         true, true},
        {"quote in the destination",
         [](CJobScene& s) { s.host.destination = QStringLiteral("bad\"name.out"); },
         [](const CJobScene& s) { return QStringList{s.folder / QStringLiteral("bad\"name.out には使用できない文字（\"）が含まれています。")}; },
         false, false},
        {"destination that cannot be made absolute",
         [](CJobScene& s) {
             QDir::setCurrent(s.folder.MakeDeepFolder(3900));
             // The name has 254 characters, within Linux's limit of 255 bytes for one name. Behind
             // a current folder of about 3900 characters it passes the limit of 4096 for a path,
             // and no absolute path can be formed.
             s.host.destination = QString(250, u'x') + QStringLiteral(".out");
         },
         [](const CJobScene& s) {
             // There is no absolute path to show, so the message gives the destination as typed.
             return QStringList{s.host.destination + QStringLiteral(" の絶対パスを取得できませんでした。\r\n")
                                + GetSystemErrorText(ENAMETOOLONG)};
         },
         false, false},
        {"quote in the temporary folder",
         [](CJobScene& s) {
             // `tmp` is changed along with TMPDIR so that WorkFolders() looks where the job would
             // have made its folder.
             s.tmp = s.folder.MakeFolder(QStringLiteral("tmp\"q"));
             qputenv("TMPDIR", QFile::encodeName(s.tmp));
         },
         [](const CJobScene& s) { return QStringList{s.tmp + QStringLiteral(" には使用できない文字（\"）が含まれています。")}; },
         false, false},
        {"rename to a name that is no file name",
         [](CJobScene& s) {
             s.host.sources = {s.Source(QStringLiteral("1/same.txt"), "1"), s.Source(QStringLiteral("2/same.txt"), "2")};
             // The new name would lead out of the work folder. The confirmed rename is refused
             // with a message, and the conflict question is not asked again.
             s.host.conflicts = {{true, CONFLICT_RENAME, QStringLiteral("../escape.txt")}};
         },
         [](const CJobScene&) { return QStringList{QStringLiteral("../escape.txt はファイル名として使用できません。")}; },
         true, false},
        {"quote in a source",
         [](CJobScene& s) {
             // The command templates put paths in double quotes, so a quote in a name would end
             // the argument early. The faulty source comes second and yet the history is
             // untouched: sources are checked before the first one is processed.
             s.host.sources = {s.Source(QStringLiteral("ok.txt"), "x"), s.Source(QStringLiteral("x\" -evil.arc"), "f\tF\n")};
         },
         [](const CJobScene& s) { return QStringList{s.folder / QStringLiteral("x\" -evil.arc には使用できない文字（\"）が含まれています。")}; },
         false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CJobScene scene;
        // A known first entry shows afterwards whether the job put its destination on top.
        scene.host.history = {QStringLiteral("old.out")};
        row.arrange(scene);
        // Taken after `arrange`, because one row changes the current directory itself.
        const QString cwdBefore = QDir::currentPath();

        EXPECT_FALSE(scene.Run());

        const QStringList shown = scene.host.MessageTexts();
        // Built after the run from the scene as `arrange` left it. The sizes must agree before the
        // texts are compared by index.
        const QStringList expected = row.messages(scene);
        ASSERT_EQ(shown.size(), expected.size()) << shown.join(u'|').toStdString();
        for (qsizetype i = 0; i < expected.size(); ++i) {
            // A leading "^" marks an expected text as a pattern; other texts must match exactly.
            if (expected[i].startsWith(u'^'))
                EXPECT_TRUE(QRegularExpression(expected[i]).match(shown[i]).hasMatch()) << shown[i].toStdString();
            else
                EXPECT_EQ(shown[i], expected[i]);
        }
        EXPECT_FALSE(shown.contains(kSuccess));
        EXPECT_EQ(scene.host.history.value(0), row.historyUpdated ? QStringLiteral("result.out") : QStringLiteral("old.out"));
        EXPECT_EQ(scene.ArchiveCalled(), row.archiveCalled);
        EXPECT_TRUE(scene.WorkFolders().isEmpty()) << scene.WorkFolders().join(u',').toStdString();
        EXPECT_EQ(QDir::currentPath(), cwdBefore);
        // Without a library call there is nothing to log. Rows in which the extraction ran are
        // left out, since their log holds its block.
        if (!row.archiveCalled && scene.Calls().isEmpty()) {
            EXPECT_TRUE(scene.host.jobLog.isEmpty());
        }
    }
}

TEST(RepackJob, FoldersAnArchiveLeavesWithoutOwnerRightsGoWithTheWorkFolder)
{
    // A null message means that the job succeeds. A folder with mode 0555 or 0500 can be read but
    // not emptied, so the job has to give the owner write permission before it can remove its work
    // folder.
    struct Row { const char* mode; const char* archiveMessage; };
    const Row rows[] = {
        {"0555", nullptr},
        {"0500", nullptr},
        {"0000", "圧縮に失敗しました。（0x8001）"}, // not even the library can read such a folder
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        CJobScene scene;
        // The extracting library gives the folders it makes this mode, so they are locked before
        // the compression starts.
        scene.SetOptions(1, QStringLiteral("foldermode=%1").arg(QString::fromUtf8(row.mode)));
        scene.host.sources = {scene.Source(QStringLiteral("a.arc"), "locked/\nlocked/sub/\nlocked/sub/file\tF\nlocked/file\tG\n")};
        {
            // The block ends the scope right after the run, so the checks below work with the
            // test's own rights again.
            CUnprivilegedScope user; // folder modes stop root only this way
            EXPECT_EQ(scene.Run(), row.archiveMessage == nullptr);
        }
        EXPECT_EQ(scene.host.MessageTexts(), QStringList{row.archiveMessage ? QString::fromUtf8(row.archiveMessage) : kSuccess});
        if (!row.archiveMessage) {
            EXPECT_EQ(scene.Archive(), QStringLiteral("locked/\nlocked/file\tG\nlocked/sub/\nlocked/sub/file\tF\n"));
        }
        // Also holds for mode 0000, where the compression failed: clearing up does not depend on
        // the job's result.
        EXPECT_TRUE(scene.WorkFolders().isEmpty()) << scene.WorkFolders().join(u',');
    }
}

TEST(RepackJob, AWorkFolderThatCannotBeRemovedIsReportedAndStays)
{
    CJobScene scene;
    scene.host.sources = {scene.Source(QStringLiteral("1/same.txt"), "1"), scene.Source(QStringLiteral("2/same.txt"), "2")};
    // The two files share a name in order to raise a question in the middle of the job, at a point
    // where the first one is already in the work folder. Skip then keeps that file and lets the
    // job go on.
    scene.host.conflicts = {{true, CONFLICT_SKIP, {}}};
    QString tmp;
    {
        CUnprivilegedScope user; // a folder without write permission stops even root only this way
        // Made inside the scope so that the folder belongs to the user the job runs as; the chmod
        // in the callback needs its owner.
        tmp = scene.folder.MakeFolder(QStringLiteral("usertmp"));
        qputenv("TMPDIR", QFile::encodeName(tmp));
        // The temporary folder turns read-only while the job runs: the work folder can be
        // emptied but not removed from it, and the folder above is not the job's to change.
        scene.host.onConflict = [&tmp] { ::chmod(QFile::encodeName(tmp).constData(), 0555); };
        // The archive is complete, as the checks below show, but the job still reports failure
        // because the work folder stays.
        EXPECT_FALSE(scene.Run());
    }
    const QStringList left = QDir(tmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    ASSERT_EQ(left.size(), 1);
    // `tmp` already ends in a slash, and the job's message names the work folder with one at the
    // end too.
    const QString work = tmp + left[0] + u'/';
    EXPECT_EQ(scene.host.MessageTexts(),
              QStringList{QStringLiteral("一時ディレクトリ（%1）の削除に失敗しました。\r\n").arg(work) + GetSystemErrorText(EACCES)});
    // What could be removed is gone: the folder stays, its contents do not.
    EXPECT_TRUE(QDir(work).isEmpty());
    EXPECT_TRUE(scene.ArchiveCalled());
    EXPECT_EQ(scene.Archive(), QStringLiteral("same.txt\t1\n"));
    EXPECT_EQ(scene.host.history, QStringList{QStringLiteral("result.out")});
    // The job may change modes inside its work folder but not on the folder above, so 0555 must
    // still be set.
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(tmp).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0555u);
}

TEST(RepackJob, ConflictDecisionsOverwriteSkipOrRename)
{
    struct Row { const char* name; CTestRepackHost::Conflict answer; const char* archive; };
    const Row rows[] = {
        {"overwrite", {true, CONFLICT_OVERWRITE, {}}, "same.txt\tSECOND\n"},
        {"skip", {true, CONFLICT_SKIP, {}}, "same.txt\tFIRST\n"},
        {"rename", {true, CONFLICT_RENAME, QStringLiteral("renamed.txt")}, "renamed.txt\tSECOND\nsame.txt\tFIRST\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CJobScene scene;
        scene.host.sources = {scene.Source(QStringLiteral("1/same.txt"), "FIRST"), scene.Source(QStringLiteral("2/same.txt"), "SECOND")};
        // One answer for one clash. A second question would find the queue empty, count as Cancel
        // and fail the job.
        scene.host.conflicts = {row.answer};
        EXPECT_TRUE(scene.Run());
        EXPECT_EQ(scene.host.conflictNames, QStringList{QStringLiteral("same.txt")});
        EXPECT_EQ(scene.Archive(), QString::fromUtf8(row.archive));
    }
}

TEST(RepackJob, APlainFileClashingWithAnExtractedOneRaisesTheQuestion)
{
    CJobScene scene;
    // The clash is between names in the work folder: the first same.txt comes out of the archive
    // and has no source path of its own. Skip keeps the extracted file.
    scene.host.sources = {scene.Source(QStringLiteral("a.arc"), "same.txt\tEXTRACTED\n"), scene.Source(QStringLiteral("z/same.txt"), "PLAIN")};
    scene.host.conflicts = {{true, CONFLICT_SKIP, {}}};
    EXPECT_TRUE(scene.Run());
    EXPECT_EQ(scene.host.conflictNames, QStringList{QStringLiteral("same.txt")});
    EXPECT_EQ(scene.Archive(), QStringLiteral("same.txt\tEXTRACTED\n"));
}

TEST(RepackJob, ResultsBelow0x8000AreSuccessesIncludingNegativeOnes)
{
    // The result is compared as a signed number: 0x7fff, 32767, is the last success and 0x8000,
    // 32768, the first failure. Compared as unsigned, -1 would be 0xffffffff and fail.
    struct Row { const char* result; bool success; };
    const Row rows[] = {{"0x7fff", true}, {"-1", true}, {"-2147483648", true}, {"0x8000", false}, {"0x7fffffff", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.result);
        CJobScene scene;
        scene.SetOptions(0, QStringLiteral("result=%1").arg(QString::fromUtf8(row.result)));
        EXPECT_EQ(scene.Run(), row.success);
        EXPECT_EQ(scene.host.MessageTexts().contains(kSuccess), row.success);
    }
}

TEST(RepackJob, LibraryOutputIsCutAtNulAnd4095BytesAndDecodedAsUtf8)
{
    // `options` goes before the verb of the archive template and decides what the library writes;
    // `output` is what the log must show of it.
    struct Row { const char* options; QString output; };
    // A zero byte at 10 leaves 10 characters, and output without an earlier one is cut at 4095.
    // Invalid UTF-8 does not end the text: the two bad places become U+FFFD and the "!" after them
    // is kept.
    const Row rows[] = {
        {"fill", QString(4095, u'A')},
        {"nulat=10", QString(10, u'B')},
        {"nulat=4095", QString(4095, u'B')},
        {"badutf8", QString::fromUtf16(u"bad:\uFFFD\uFFFD!")},
        {"say=圧縮しました", QStringLiteral("圧縮しました")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.options);
        CJobScene scene;
        scene.SetOptions(0, QString::fromUtf8(row.options));
        EXPECT_TRUE(scene.Run());
        const QStringList calls = scene.Calls();
        // The log holds the command line as the library received it, so exactly one call is needed
        // to build the expected block.
        ASSERT_EQ(calls.size(), 1);
        EXPECT_EQ(scene.host.jobLog, LogBlock(QStringLiteral("archive"), calls[0], row.output));
    }
}

TEST(RepackJob, RelativeDestinationIsAskedAbsoluteAndRememberedAsTyped)
{
    CJobScene scene;
    scene.Source(QStringLiteral("sub/result.out"), "old");
    // The path has a detour on purpose: the question must show it cleaned to sub/result.out, while
    // the history keeps the detour.
    scene.host.destination = QStringLiteral("sub/../sub/result.out");
    EXPECT_TRUE(scene.Run());
    ASSERT_FALSE(scene.host.messages.isEmpty());
    // No answer is queued, so the host says Yes and the job overwrites the file.
    EXPECT_TRUE(scene.host.messages[0].question);
    EXPECT_TRUE(scene.host.messages[0].text.startsWith(scene.folder / QStringLiteral("sub/result.out はすでに")));
    EXPECT_EQ(scene.host.history, QStringList{QStringLiteral("sub/../sub/result.out")});
    // The library received the absolute path, so the archive landed beside the old one.
    EXPECT_EQ(QString::fromUtf8(ReadFileBytes(scene.folder / QStringLiteral("sub/result.out"))), QString());
}

TEST(RepackJob, AnEmptySourceListStillCompressesTheEmptyFolder)
{
    CJobScene scene;
    EXPECT_TRUE(scene.Run());
    EXPECT_TRUE(scene.ArchiveCalled());
    // An archive of an empty folder has no text, so its existence is checked separately from its
    // content.
    EXPECT_TRUE(QFile::exists(scene.folder / QStringLiteral("result.out")));
    EXPECT_EQ(scene.Archive(), QString());
}

TEST(DestinationHistory, NewestFirstExactDuplicatesReplacedAtMostTwenty)
{
    // The list starts full, with d0 to d19, so a new entry has to push one out.
    QStringList full;
    for (int i = 0; i < 20; ++i)
        full.append(QStringLiteral("/out/d%1.zip").arg(i));
    struct Row { const char* name; QString destination; QStringList history; };
    // A new path is followed by d0 to d18, and d19 drops out. For d5 the rest is d0 to d4 and d6
    // to d19, again 20 entries, so nothing is lost. "D5" does not match "d5", because file names
    // here differ by case.
    const Row rows[] = {
        {"new: the oldest is dropped", QStringLiteral("/out/new.zip"), QStringList{QStringLiteral("/out/new.zip")} + full.mid(0, 19)},
        {"equal: moved to the top", QStringLiteral("/out/d5.zip"),
         QStringList{QStringLiteral("/out/d5.zip")} + full.mid(0, 5) + full.mid(6)},
        {"differs in case only: another file, the oldest is dropped", QStringLiteral("/out/D5.zip"),
         QStringList{QStringLiteral("/out/D5.zip")} + full.mid(0, 19)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The function edits the list in place, so each row starts from a fresh copy.
        QStringList history = full;
        UpdateDestinationHistory(history, row.destination);
        EXPECT_EQ(history, row.history);
    }
}
