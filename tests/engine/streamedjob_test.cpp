#include "archivers/arclib.h"
#include "engine/repackjob.h"
#include "tests/engine/repackhost.h"
#include "tests/support/tempfolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <map>

// A job whose sources and destination the one loaded libtsarc serves goes in one call;
// the same job through the work folder (the destination served by a copy of the library
// under another file name, which loads as another library) must give the same archive.

namespace {

const QString kFormats = QStringLiteral("zip,jar,7z,tar,tgz,gz,tbz2,tbz,bz2,txz,xz,tzst,zst,lz4,lz,lzma,cpio,iso");
const QStringList kContainers = {QStringLiteral("zip"),     QStringLiteral("7z"),      QStringLiteral("tar"),
                                 QStringLiteral("tar.gz"),  QStringLiteral("tar.bz2"), QStringLiteral("tar.xz"),
                                 QStringLiteral("tar.zst"), QStringLiteral("tar.lz4"), QStringLiteral("tar.lz"),
                                 QStringLiteral("tar.lzma"), QStringLiteral("cpio"),   QStringLiteral("iso")};

CLibInfo TsArcRecord(const QString& path, int32_t operation)
{
    CLibInfo info;
    info.m_strExt = kFormats;
    info.m_nOperation = operation;
    info.m_strPath = path;
    info.m_strPrefix = QStringLiteral("TsArc");
    info.m_strExtractCmdLine = QStringLiteral("x %1 %2 %3");
    info.m_strArchiveCmdLine = QStringLiteral("a %1 %2 %3");
    return info;
}

void SetTime(const QString& path, time_t seconds)
{
    const struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::lutimes(QFile::encodeName(path).constData(), times), 0) << path.toStdString();
}

// Every entry under `root`, one line each: type, permission bits, size, time, link target
// or a hash of the data.
std::map<QString, QString> DescribeTree(const QString& root, time_t since)
{
    std::map<QString, QString> tree;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        // A folder a job writes into after it was made has the job's time, which two jobs
        // cannot share to the second.
        const QString time = st.st_mtime >= since ? QStringLiteral("now") : QString::number(qint64(st.st_mtime));
        QString line = QStringLiteral("%1 %2 %3 t%4 ")
                           .arg(S_ISDIR(st.st_mode) ? QChar(u'd') : S_ISLNK(st.st_mode) ? QChar(u'l') : QChar(u'f'))
                           .arg(st.st_mode & 07777, 4, 8, QChar(u'0'))
                           .arg(S_ISREG(st.st_mode) ? qint64(st.st_size) : 0)
                           .arg(time);
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
            line += QString::fromUtf8(target, n > 0 ? int(n) : 0);
        }
        else if (S_ISREG(st.st_mode))
            line += QString::fromLatin1(QCryptographicHash::hash(ReadFileBytes(path), QCryptographicHash::Sha256).toHex());
        tree[path.mid(root.size())] = line;
    }
    return tree;
}

class CStreamedJobTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_tmp = m_folder.MakeFolder(QStringLiteral("tmp"));
        m_savedTmpdir = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(m_tmp));
        // A byte-for-byte copy under its own name is another library to the loader.
        m_copy = m_folder / QStringLiteral("libtsarc-copy.so");
        ASSERT_TRUE(QFile::copy(QStringLiteral(TSARC_LIBRARY), m_copy));
        m_library.Load();
        ASSERT_EQ(m_library.ResolveEntryPoints(), 0);
    }
    void TearDown() override { qputenv("TMPDIR", m_savedTmpdir); }

    // Writes `tree` (name -> content; a name ending in "/" is a folder, "@target" a
    // link) into a folder and archives it with the library as `archive`.
    QString MakeArchive(const QString& archive, const std::map<QString, QByteArray>& tree)
    {
        const QString source = m_folder.MakeFolder(QStringLiteral("src-") + archive);
        for (const auto& [name, content] : tree) {
            if (name.endsWith(u'/'))
                m_folder.MakeFolder(QStringLiteral("src-") + archive + u'/' + name);
            else if (content.startsWith('@'))
                QFile::link(QString::fromUtf8(content.mid(1)), source + name);
            else
                m_folder.WriteFile(QStringLiteral("src-") + archive + u'/' + name, content);
        }
        QDirIterator it(source, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        time_t when = 1500000000;
        while (it.hasNext())
            SetTime(it.next(), when += 3600);
        const QString path = m_folder / archive;
        EXPECT_TRUE(Run(QStringLiteral("a \"%1\" \"%2\"").arg(path, source))) << archive.toStdString();
        return path;
    }

    bool Run(const QString& commandLine)
    {
        char output[ARCHIVER_OUTPUT_SIZE];
        const int32_t result = m_library.Command(commandLine, output);
        if (result >= ARCHIVER_FAILURE_MIN)
            ADD_FAILURE() << output;
        return result < ARCHIVER_FAILURE_MIN;
    }

    // Runs the job one way; returns the destination's tree as the library extracts it,
    // or the messages when the job did not succeed.
    struct COutcome
    {
        bool streamed = false;
        QStringList messages;
        QStringList asked;
        std::map<QString, QString> tree;
    };
    COutcome RunJob(bool streamed, const QStringList& sources, const QString& destination,
                    const QList<CTestRepackHost::Conflict>& answers)
    {
        CTestRepackHost host;
        host.registry = {TsArcRecord(QStringLiteral(TSARC_LIBRARY), LIBOP_EXTRACT | LIBOP_ARCHIVE)};
        if (!streamed)
            host.registry.prepend(TsArcRecord(m_copy, LIBOP_ARCHIVE));
        host.sources = sources;
        host.destination = destination;
        host.conflicts = answers;
        COutcome outcome;
        const bool succeeded = RunRepackJob(host);
        outcome.streamed = host.jobLog.contains(QStringLiteral("[repack command line]"))
            && !host.jobLog.contains(QStringLiteral("[extract command line]"));
        outcome.messages = host.MessageTexts();
        outcome.asked = host.conflictNames;
        if (succeeded) {
            const QString target = m_folder.MakeFolder(QStringLiteral("check-%1").arg(++m_nChecks));
            if (Run(QStringLiteral("x \"%1\" \"%2\"").arg(destination, target)))
                outcome.tree = DescribeTree(target, m_started);
        }
        ClearLibraries(host.registry);
        QFile::remove(destination);
        EXPECT_TRUE(QDir(m_tmp).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) << "a work folder is left";
        return outcome;
    }

    // `written`: the job gets as far as writing the destination.
    void ExpectSameBothWays(const QStringList& sources, const QString& destination,
                            const QList<CTestRepackHost::Conflict>& answers, bool written = true)
    {
        const COutcome streamed = RunJob(true, sources, destination, answers);
        const COutcome folder = RunJob(false, sources, destination, answers);
        EXPECT_EQ(streamed.streamed, written) << "the default registry streams";
        if (written) {
            EXPECT_EQ(streamed.messages, QStringList{QStringLiteral("正常終了しました。")});
            EXPECT_FALSE(streamed.tree.empty());
        }
        EXPECT_FALSE(folder.streamed) << "another library for the destination takes the work folder";
        EXPECT_EQ(streamed.messages, folder.messages);
        EXPECT_EQ(streamed.asked, folder.asked);
        EXPECT_EQ(streamed.tree, folder.tree);
    }

    CTestFolder m_folder;
    QString m_tmp;
    QString m_copy;
    CArcLib m_library{nullptr, QStringLiteral(TSARC_LIBRARY), QStringLiteral("TsArc")};
    int m_nChecks = 0;
    const time_t m_started = time(nullptr);

private:
    QByteArray m_savedTmpdir;
};

} // namespace

namespace {

// A tar holding one entry named `name`, written by hand: no writer would make it.
QByteArray TarWithEntry(const QByteArray& name, const QByteArray& content)
{
    QByteArray header(512, '\0');
    header.replace(0, name.size(), name);
    header.replace(100, 7, "0000644");
    header.replace(108, 7, "0001750");
    header.replace(116, 7, "0001750");
    header.replace(124, 11, QByteArray::number(content.size(), 8).rightJustified(11, '0'));
    header.replace(136, 11, "14000000000");
    header[156] = '0';
    header.replace(257, 6, QByteArray("ustar\0", 6));
    header.replace(263, 2, "00");
    header.replace(148, 8, "        ");
    unsigned sum = 0;
    for (char c : header)
        sum += static_cast<unsigned char>(c);
    header.replace(148, 7, QByteArray::number(sum, 8).rightJustified(6, '0') + '\0');
    QByteArray data = content;
    data.append(QByteArray((512 - content.size() % 512) % 512, '\0'));
    return header + data + QByteArray(1024, '\0');
}

} // namespace

// Two archives of each format the library writes and a plain file into each format it
// writes: the later of two same names wins, folders merge, links and modes stay.
TEST_F(CStreamedJobTest, EverySourceFormatIntoEveryDestinationGivesTheSameEntriesBothWays)
{
    const QString plain = m_folder.WriteFile(QStringLiteral("top.txt"), "the plain file");
    SetTime(plain, 1600000000);
    const QString single = m_folder.WriteFile(QStringLiteral("single-src/note.txt"), "one file");
    SetTime(single, 1600000000);
    ASSERT_TRUE(Run(QStringLiteral("a \"%1\" \"%2\"").arg(m_folder / QStringLiteral("note.txt.gz"),
                                                       m_folder / QStringLiteral("single-src/"))));
    // An entry in a folder no entry states: extraction makes the folder.
    const QString implied = m_folder.WriteFile(QStringLiteral("implied.tar"), TarWithEntry("made/inside.txt", "inside"));
    for (const QString& from : kContainers) {
        const QString first = MakeArchive(QStringLiteral("first.") + from,
                                          {{QStringLiteral("top.txt"), "first top"},
                                           {QStringLiteral("dir/"), {}},
                                           {QStringLiteral("dir/inner.txt"), "inner"},
                                           {QStringLiteral("dir/empty/"), {}},
                                           {QStringLiteral("link"), "@top.txt"},
                                           {QStringLiteral("名前.txt"), "名前"}});
        const QString second = MakeArchive(QStringLiteral("second.") + from,
                                           {{QStringLiteral("top.txt"), "second top"},
                                            {QStringLiteral("dir/"), {}},
                                            {QStringLiteral("dir/other.txt"), "other"}});
        for (const QString& to : kContainers) {
            SCOPED_TRACE((from + QStringLiteral(" -> ") + to).toStdString());
        ExpectSameBothWays({first, m_folder / QStringLiteral("note.txt.gz"), implied, second, plain},
                               m_folder / QStringLiteral("out.") + to, {{true, CONFLICT_OVERWRITE, {}}});
        }
    }
}

// The same question for a plain file whose name an archive before it holds, and the same
// result for each answer; Cancel writes nothing either way.
TEST_F(CStreamedJobTest, ConflictAnswersGiveTheSameQuestionsAndResultsBothWays)
{
    const QString archive = MakeArchive(QStringLiteral("first.zip"),
                                        {{QStringLiteral("readme.txt"), "archived"}, {QStringLiteral("a.txt"), "a"}});
    const QString plain = m_folder.WriteFile(QStringLiteral("plain/readme.txt"), "plain");
    const QString later = m_folder.WriteFile(QStringLiteral("plain2/readme.txt"), "later plain");
    struct CRow
    {
        const char* name;
        QList<CTestRepackHost::Conflict> answers;
        bool written;
    };
    const CRow rows[] = {
        {"overwrite", {{true, CONFLICT_OVERWRITE, {}}, {true, CONFLICT_OVERWRITE, {}}}, true},
        {"skip", {{true, CONFLICT_SKIP, {}}, {true, CONFLICT_SKIP, {}}}, true},
        {"rename", {{true, CONFLICT_RENAME, QStringLiteral("renamed.txt")}, {true, CONFLICT_RENAME, QStringLiteral("a.txt")}},
         true},
        {"not a file name", {{true, CONFLICT_RENAME, QStringLiteral("../out.txt")}}, false},
        {"cancel", {{false, CONFLICT_OVERWRITE, {}}}, false},
    };
    for (const CRow& row : rows) {
        SCOPED_TRACE(row.name);
        ExpectSameBothWays({archive, plain, later}, m_folder / QStringLiteral("out.7z"), row.answers, row.written);
    }
}

// An archive that extraction refuses is refused the same way, and nothing is written: a
// name that leaves the folder, and one that would pass through a link an archive before
// it made.
TEST_F(CStreamedJobTest, AHostileArchiveIsRefusedTheSameWayBothWays)
{
    const QString good = MakeArchive(QStringLiteral("good.tar"),
                                     {{QStringLiteral("a.txt"), "a"}, {QStringLiteral("d"), "@../escaped"}});
    for (const char* name : {"../escaped.txt", "/absolute.txt", "d/through-the-link.txt"}) {
        SCOPED_TRACE(name);
        const QString hostile = m_folder.WriteFile(QStringLiteral("hostile.tar"), TarWithEntry(name, "evil"));
        const COutcome streamed = RunJob(true, {good, hostile}, m_folder / QStringLiteral("out.zip"), {});
        const COutcome folder = RunJob(false, {good, hostile}, m_folder / QStringLiteral("out.zip"), {});
        EXPECT_EQ(streamed.messages, folder.messages);
        ASSERT_EQ(streamed.messages.size(), 1);
        EXPECT_TRUE(streamed.messages[0].startsWith(hostile)) << streamed.messages[0].toStdString();
        EXPECT_FALSE(QFile::exists(m_folder / QStringLiteral("out.zip")));
        EXPECT_FALSE(QFile::exists(m_folder / QStringLiteral("escaped.txt")));
        EXPECT_FALSE(QFile::exists(m_folder / QStringLiteral("escaped")));
    }
}

namespace {

// A tmpfs of `size` at `path` for as long as it lives; Mounted() false where mounting
// is not allowed (an ordinary user, a container without the right).
class CSmallTmpfs
{
public:
    CSmallTmpfs(const QString& path, const char* size) : m_path(QFile::encodeName(path))
    {
        const QByteArray options = QByteArray("size=") + size;
        m_bMounted = ::mount("tmpfs", m_path.constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~CSmallTmpfs()
    {
        if (m_bMounted)
            ::umount2(m_path.constData(), MNT_DETACH);
    }
    bool Mounted() const { return m_bMounted; }

private:
    QByteArray m_path;
    bool m_bMounted = false;
};

} // namespace

// Sources that hold more than TMPDIR has room for: the streamed job needs no room there;
// the job through the work folder says so before it extracts anything.
TEST_F(CStreamedJobTest, SourcesLargerThanTmpdirStreamAndTheWorkFolderWaySaysItHasNoRoom)
{
    const CSmallTmpfs tmpfs(m_tmp, "1m");
    if (!tmpfs.Mounted())
        GTEST_SKIP() << "mounting a tmpfs needs root with the right to mount";
    // 8 MiB of zeros: a small archive that extracts to far more than the 1 MiB.
    const QString archive = MakeArchive(QStringLiteral("big.zip"), {{QStringLiteral("zeros.bin"), QByteArray(8 << 20, '\0')}});
    const QString destination = m_folder / QStringLiteral("out.tar.xz");

    const COutcome streamed = RunJob(true, {archive}, destination, {});
    EXPECT_TRUE(streamed.streamed);
    EXPECT_EQ(streamed.messages, QStringList{QStringLiteral("正常終了しました。")});
    EXPECT_EQ(streamed.tree.size(), 1u);

    const COutcome folder = RunJob(false, {archive}, destination, {});
    ASSERT_EQ(folder.messages.size(), 1);
    EXPECT_TRUE(folder.messages[0].startsWith(QStringLiteral("一時ディレクトリ（") + m_tmp)) << folder.messages[0].toStdString();
    EXPECT_TRUE(folder.messages[0].contains(QStringLiteral("8.0 MB"))) << folder.messages[0].toStdString();
    EXPECT_FALSE(QFile::exists(destination));
}

// A stop while the streamed job writes leaves no new archive, no work folder and an
// existing destination as it was, as a stop of the work-folder job does.
TEST_F(CStreamedJobTest, AStopWhileStreamingLeavesTheOldDestinationAndNothingElse)
{
    QByteArray noise(6 << 20, '\0');
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 2654435761u) >> 13);
    const QString archive = MakeArchive(QStringLiteral("big.zip"), {{QStringLiteral("noise.bin"), noise}});
    const QString destination = m_folder.WriteFile(QStringLiteral("out/old.7z"), "the old archive");
    CTestRepackHost host;
    host.registry = {TsArcRecord(QStringLiteral(TSARC_LIBRARY), LIBOP_EXTRACT | LIBOP_ARCHIVE)};
    host.sources = {archive};
    host.destination = destination;
    host.cancelWhen = [](const CTestRepackHost& h) {
        return !h.stages.isEmpty() && h.stages.last().stage == JobStage::Archive && !h.progress.isEmpty()
            && h.progress.last().done > 0;
    };
    EXPECT_FALSE(RunRepackJob(host));
    ClearLibraries(host.registry);
    EXPECT_TRUE(host.jobLog.contains(QStringLiteral("[repack command line]")));
    EXPECT_TRUE(host.MessageTexts().filter(QStringLiteral("失敗")).isEmpty()) << host.MessageTexts().join(u'\n').toStdString();
    EXPECT_EQ(ReadFileBytes(destination), QByteArray("the old archive"));
    EXPECT_EQ(QDir(m_folder / QStringLiteral("out")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("old.7z")});
    EXPECT_TRUE(QDir(m_tmp).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}
