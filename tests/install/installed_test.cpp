// The installed programs, from an install into a DESTDIR inside the build tree (the
// install_into_destdir fixture), run as a user whose home and configuration folders are
// new: settings go to the user's configuration folder, the library comes from the
// installed library folder, and nothing is written under the installation prefix. The
// build's output folder, a portable program folder, is the counterpart.
#include "resources/stringids.h"
#include "resources/stringtable.h"
#include "tests/support/tempfolder.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

namespace {

// The install paths are appended to kRoot with no separator, so each of them has to begin with a
// slash. kRoot stays the first constant: constants in one source file are initialised from top to
// bottom, and the four below are built from it.
const QString kRoot = QStringLiteral(TESSORA_INSTALL_ROOT);
const QString kPrefix = kRoot + QStringLiteral(TESSORA_INSTALLED_PREFIX);
const QString kRepack = kRoot + QStringLiteral(TESSORA_INSTALLED_BINDIR "/tessora-repack");
const QString kTessora = kRoot + QStringLiteral(TESSORA_INSTALLED_BINDIR "/tessora");
const QString kDefaultRegistry = kRoot + QStringLiteral(TESSORA_INSTALLED_DATADIR "/tessora/TessoraLib.ini");

// Every file and folder under `folder` with what a write would change.
QMap<QString, QString> Snapshot(const QString& folder)
{
    // Keyed by path, so comparing two snapshots shows files that were added, removed or changed.
    // The filter asks for hidden and system entries too; without them a dot file or a dangling
    // link left by a program would go unnoticed.
    QMap<QString, QString> entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // The value is size, modification time in milliseconds and permission bits. Contents are
        // not read: a rewrite with the same length still shows, through its new time.
        entries.insert(info.filePath(), QStringLiteral("%1 %2 %3")
                                            .arg(info.size())
                                            .arg(info.lastModified().toMSecsSinceEpoch())
                                            .arg(int(info.permissions())));
    }
    return entries;
}

QStringList Entries(const QString& folder)
{
    // Paths are made relative by cutting off as many characters as `folder` has. With "/t/home/"
    // the file "/t/home/x/y" becomes "x/y", so the folder is passed with its closing slash.
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names.append(it.next().mid(folder.size()));
    // The iterator promises no order, so the names are sorted before anyone compares them.
    names.sort();
    return names;
}

int RunProgram(const QString& program, const QStringList& args, const QProcessEnvironment& env, const QString& cwd,
        QString* err = nullptr)
{
    // The result is the exit code, or -1 for a program that timed out, did not start or was ended
    // by a signal. `err` also decides who judges a non-zero exit: with it the caller does, without
    // it the exit is recorded as a test failure together with the error output.
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(cwd);
    // A program that asks a question reads end of file at once instead of waiting for an answer
    // until the timeout.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, args);
    // Two minutes at most. After the kill, a second wait collects the process, so that none is
    // still running when the QProcess object is destroyed.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << program << " did not finish";
        return -1;
    }
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    if (err)
        *err = errors;
    else if (process.exitCode() != 0)
        ADD_FAILURE() << program << ' ' << args.join(u' ') << ": " << errors;
    // The exit code means nothing after a crash, so -1 stands in for it and cannot be taken for
    // success.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// The names an independent reader (bsdtar) lists, sorted, folders without their "/".
QStringList ListArchive(const QString& archive)
{
    // The exit code of bsdtar is not looked at: an archive it cannot open yields an empty list,
    // and the callers all expect at least one name.
    QProcess process;
    process.start(QStringLiteral("bsdtar"), {QStringLiteral("-tf"), archive});
    process.waitForFinished(60000);
    QStringList names;
    // Taken by value because chop() changes the name. Output of "b/" and "a" on two lines ends up
    // as "a", "b", whatever order the archive stores them in.
    for (QString name : QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
        if (name.endsWith(u'/'))
            name.chop(1);
        names.append(name);
    }
    names.sort();
    return names;
}

void MakeArchive(const QString& archive, const QString& folder, const QString& entry)
{
    // With -a, bsdtar picks the format from the suffix, so "a.zip" becomes a zip and "b.7z" a 7z.
    // It runs inside `folder`, which makes the stored name the bare entry without any path. A
    // failed ASSERT leaves this function only; the caller goes on.
    ASSERT_EQ(RunProgram(QStringLiteral("bsdtar"), {QStringLiteral("-a"), QStringLiteral("-cf"), archive, entry},
                  QProcessEnvironment::systemEnvironment(), folder),
              0);
}

// Waits until `done` holds, at most a minute; false when it never did.
template <class Condition>
bool WaitFor(Condition done)
{
    // The condition is tested before the first sleep, so one that already holds costs no time. It
    // is called again every round, roughly 50 ms apart, and may do work of its own, as the wait
    // for the display's output does.
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 60000)
            return false;
        QThread::msleep(50);
    }
    return true;
}

// A virtual display (Xvfb) for the window, and xdotool to drive it as a user would.
class CVirtualDisplay
{
public:
    // Also reached when an ASSERT ends a test early, so no display server is left behind. Tests
    // declare the display before the program's QProcess: locals are destroyed in reverse order,
    // and the display therefore outlives its client.
    ~CVirtualDisplay()
    {
        m_xvfb.kill();
        m_xvfb.waitForFinished();
    }

    // Starts the display and points `env` at it; false when it did not start.
    bool Start(QProcessEnvironment& env)
    {
        // Looked up first, so that the failure names the missing tool instead of showing up later
        // as a timeout.
        for (const char* tool : {"Xvfb", "xdotool"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                ADD_FAILURE() << tool << " is needed";
                return false;
            }
        }
        // "-displayfd 1" lets Xvfb choose a free display number and write it to its standard
        // output once it accepts connections. Tests running side by side thus never agree on a
        // number by accident.
        m_xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                             QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                                             QStringLiteral("tcp")});
        // Without an event loop QProcess takes in output only during a wait call, hence the short
        // waitForReadyRead inside the condition. The first canReadLine covers a line that is
        // already buffered; a whole line is needed, or a number could be read half written.
        if (!m_xvfb.waitForStarted()
            || !WaitFor([&] { return m_xvfb.canReadLine() || (m_xvfb.waitForReadyRead(50), m_xvfb.canReadLine()); }))
            return false;
        // Xvfb's line "99" with its newline becomes ":99".
        env.insert(QStringLiteral("DISPLAY"), u':' + QString::fromLatin1(m_xvfb.readLine()).trimmed());
        // Either variable could make Qt choose another platform than the X display just started,
        // and xdotool would then find no window.
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        // Kept for Xdotool(), so Start() has to succeed before any other method is used. The
        // caller's `env` gets the same changes and must be handed to the program after this call.
        m_env = env;
        return true;
    }

    // Failures are returned, not recorded, because a search that finds no window also exits with a
    // non-zero code and is normal while a window is still awaited.
    int Xdotool(const QStringList& args, QString* out = nullptr) const
    {
        QProcess process;
        process.setProcessEnvironment(m_env);
        process.start(QStringLiteral("xdotool"), args);
        process.waitForFinished(60000);
        if (out)
            *out = QString::fromUtf8(process.readAllStandardOutput());
        return process.exitCode();
    }

    QStringList TessoraWindows() const
    {
        // xdotool prints one window id per line. The anchored pattern accepts the bare caption
        // "Tessora" alone, which message boxes share with the main window; tests count on that to
        // see a message appear.
        QString out;
        Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("^Tessora$")}, &out);
        return out.split(u'\n', Qt::SkipEmptyParts);
    }

    // Waits for the one main window of `tessora` and gives it the keyboard focus.
    bool FocusMainWindow(const QProcess& tessora) const
    {
        if (!WaitFor([&] { return !TessoraWindows().isEmpty() || tessora.state() == QProcess::NotRunning; }))
            return false;
        // Asked again after the wait, and exactly one window is accepted: with two, a message box
        // might get the keys meant for the main window. No window manager runs on this display, so
        // focus is set explicitly, and --sync returns only once it has taken effect.
        const QStringList windows = TessoraWindows();
        return windows.size() == 1 && Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), windows.first()}) == 0;
    }

private:
    QProcess m_xvfb;
    QProcessEnvironment m_env;
};

// A user who has never run Tessora: new home and configuration folders, a folder of
// sources, and the state of the installation prefix before the user did anything.
class InstalledProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo(kRepack).isExecutable()) << kRepack.toStdString() << " is not installed";
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("bsdtar")).isEmpty()) << "bsdtar (libarchive-tools) is needed";
        // The returned paths end in a slash, which the plain joins below rely on: m_work + "a.zip"
        // is a file in the work folder and m_work + 'a' the folder "work/a".
        m_home = m_user.MakeFolder(QStringLiteral("home"));
        m_config = m_user.MakeFolder(QStringLiteral("config"));
        m_work = m_user.MakeFolder(QStringLiteral("work"));
        // Two archives with different file names, so a listing of the result tells which source
        // reached it.
        m_user.WriteFile(QStringLiteral("work/a/from-a.txt"), "in the zip");
        m_user.WriteFile(QStringLiteral("work/b/from-b.txt"), "in the 7z");
        MakeArchive(m_work + QStringLiteral("a.zip"), m_work + u'a', QStringLiteral("from-a.txt"));
        MakeArchive(m_work + QStringLiteral("b.7z"), m_work + u'b', QStringLiteral("from-b.txt"));
        // Starts from the real environment to keep PATH and the like, then redirects the two
        // variables that lead to a user's settings. Tests change m_env further before they start a
        // program; the platform variable is dropped so that each test picks its own.
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("HOME"), m_home);
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config);
        m_env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        // Taken before any installed program runs. The check for emptiness matters: a missing
        // prefix would give two empty snapshots, and the comparison in TearDown would pass without
        // having looked at anything.
        m_prefixBefore = Snapshot(kPrefix);
        ASSERT_FALSE(m_prefixBefore.isEmpty());
    }

    // gtest runs this after each test of the fixture, also after one that an ASSERT cut short, so
    // every test here doubles as a check that the prefix stays untouched.
    void TearDown() override { EXPECT_EQ(Snapshot(kPrefix), m_prefixBefore) << "something was written under the prefix"; }

    // Built from m_config, not from m_env: a test that points XDG_CONFIG_HOME elsewhere has to
    // work out its own path.
    QString UserRegistry() const { return m_config + QStringLiteral("tessora/TessoraLib.ini"); }

    int Repack(const QStringList& args, QString* err = nullptr)
    {
        // Runs in the work folder, so "a.zip" and "out.7z" are meant relative to it. m_env is read
        // at the time of the call, which lets a test alter it between two runs. Without `err`, a
        // non-zero exit is already a recorded failure.
        return RunProgram(kRepack, args, m_env, m_work, err);
    }

    CTestFolder m_user;
    QString m_home;
    QString m_config;
    QString m_work;
    QProcessEnvironment m_env;
    QMap<QString, QString> m_prefixBefore;
};

} // namespace

TEST_F(InstalledProgram, RepackWorksWithThePerUserRegistryCopiedFromTheDefault)
{
    // There is no registry yet, so this one run must both make the copy and use it, to read a zip
    // and to write a 7z.
    ASSERT_EQ(Repack({QStringLiteral("-o"), QStringLiteral("out.7z"), QStringLiteral("a.zip")}), 0);
    EXPECT_EQ(ListArchive(m_work + QStringLiteral("out.7z")), QStringList{QStringLiteral("from-a.txt")});

    EXPECT_EQ(ReadFileBytes(UserRegistry()), ReadFileBytes(kDefaultRegistry));
    // Guards the comparison above: a missing file reads as empty, so two missing files would count
    // as equal.
    EXPECT_FALSE(ReadFileBytes(kDefaultRegistry).isEmpty());
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(m_config + QStringLiteral("tessora")).constData(), &st), 0);
    // The mask drops the file type bits: a folder's mode 040700 becomes 0700, which is full access
    // for the owner and none for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "a configuration folder is its owner's alone";
    EXPECT_EQ(Entries(m_home), QStringList()) << "XDG_CONFIG_HOME is where the settings go";
}

// The formats the library only reads are served by its second name, installed beside it.
TEST_F(InstalledProgram, FormatsTheLibraryOnlyReadsAreExtracted)
{
    // Packed by hand, as MakeArchive leaves the format to the suffix, whereas -Z names the
    // compress filter outright.
    m_user.WriteFile(QStringLiteral("work/z/from-z.txt"), "in the tar.Z");
    ASSERT_EQ(RunProgram(QStringLiteral("bsdtar"), {QStringLiteral("-Zcf"), m_work + QStringLiteral("c.tar.Z"), QStringLiteral("from-z.txt")},
                         QProcessEnvironment::systemEnvironment(), m_work + u'z'),
              0);
    ASSERT_EQ(Repack({QStringLiteral("-o"), QStringLiteral("out.zip"), QStringLiteral("c.tar.Z")}), 0);
    // The entry is the text file and not "c.tar": both layers, the compression and the tar inside
    // it, were unpacked.
    EXPECT_EQ(ListArchive(m_work + QStringLiteral("out.zip")), QStringList{QStringLiteral("from-z.txt")});
}

TEST_F(InstalledProgram, SettingsFolderFollowsXdgConfigHomeOrTheHomeFolder)
{
    struct Case
    {
        const char* name;
        QString xdgConfigHome; // empty: unset
        QString expectedFolder;
    };
    // Kept in a variable because the loop also checks that this path does not appear under the
    // work folder.
    const QString relative = QStringLiteral("relative/config");
    // The "elsewhere" folder is not created by the fixture, so the first case also needs the
    // program to make missing parent folders.
    const Case cases[] = {
        {"an absolute XDG_CONFIG_HOME holds the folder", m_user / QStringLiteral("elsewhere"),
         m_user / QStringLiteral("elsewhere/tessora/")},
        {"without XDG_CONFIG_HOME, ~/.config holds it", QString(), m_home + QStringLiteral(".config/tessora/")},
        {"a relative XDG_CONFIG_HOME is invalid and ignored", relative, m_home + QStringLiteral(".config/tessora/")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second and third case expect the same folder. Without a fresh home, the copy made by
        // the second would satisfy the third even if that run had written nothing.
        QDir(m_home).removeRecursively();
        QDir().mkpath(m_home);
        if (c.xdgConfigHome.isEmpty())
            m_env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        else
            m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), c.xdgConfigHome);
        // `c` has to be a reference for this pointer difference to be the row's index. The rows
        // write 0.7z, 1.7z and 2.7z, so no run meets the destination of an earlier one.
        const QString destination = QStringLiteral("%1.7z").arg(&c - cases);
        ASSERT_EQ(Repack({QStringLiteral("-o"), destination, QStringLiteral("a.zip")}), 0);
        EXPECT_EQ(ReadFileBytes(c.expectedFolder + QStringLiteral("TessoraLib.ini")), ReadFileBytes(kDefaultRegistry));
        // The program's current folder is m_work, so a relative value that was wrongly followed
        // would show up here.
        EXPECT_FALSE(QFileInfo::exists(m_work + relative)) << "nothing relative to the current folder";
    }
}

TEST_F(InstalledProgram, AUsersOwnRegistryIsUsedAndNeverReplacedByTheDefault)
{
    // An empty registry: the user removed every library, and the job must say so.
    m_user.WriteFile(QStringLiteral("config/tessora/TessoraLib.ini"), "");
    QString err;
    // Passing `err` keeps RunProgram from recording the expected non-zero exit as a failure.
    EXPECT_EQ(Repack({QStringLiteral("-o"), QStringLiteral("out.7z"), QStringLiteral("a.zip")}, &err), 1);
    // The text comes from the string table the test is built with, so rewording the message does
    // not break the test.
    EXPECT_TRUE(err.contains(LoadResString(IDS_NO_ARCHIVER))) << err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(m_work + QStringLiteral("out.7z")));
    // Still zero bytes: an empty registry counts as the user's choice, not as a missing one that
    // needs the default.
    EXPECT_EQ(ReadFileBytes(UserRegistry()), QByteArray());
}

TEST_F(InstalledProgram, ASettingsFolderThatCannotBeMadeIsReportedWithItsPath)
{
    // A file where the configuration folder should be: no user, root included, can make a
    // folder inside it.
    const QString blocked = m_user.WriteFile(QStringLiteral("not-a-folder"), "x");
    m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), blocked);
    QString err;
    EXPECT_EQ(Repack({QStringLiteral("-o"), QStringLiteral("out.7z"), QStringLiteral("a.zip")}, &err), 1);
    // The message has to give the full path of the registry, below the file that blocks it, so
    // that the user can see which setting leads there.
    EXPECT_TRUE(err.contains(blocked + QStringLiteral("/tessora/TessoraLib.ini"))) << err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(m_work + QStringLiteral("out.7z")));
}

TEST_F(InstalledProgram, TessoraStartsOffscreenWithTheSameSettings)
{
    ASSERT_TRUE(QFileInfo(kTessora).isExecutable());
    // Qt's offscreen platform needs no display server, so this test runs without Xvfb.
    m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess tessora;
    tessora.setProcessEnvironment(m_env);
    tessora.setWorkingDirectory(m_work);
    tessora.start(kTessora, {QStringLiteral("a.zip"), QStringLiteral("b.7z")});
    ASSERT_TRUE(tessora.waitForStarted());
    // The window's first act is to load the registry, which gives this user a copy.
    EXPECT_TRUE(WaitFor([&] { return QFileInfo::exists(UserRegistry()) || tessora.state() == QProcess::NotRunning; }));
    EXPECT_EQ(ReadFileBytes(UserRegistry()), ReadFileBytes(kDefaultRegistry));
    // The window is up: a request to end closes it as its user would, and only the window's
    // close writes the state file.
    ASSERT_EQ(tessora.state(), QProcess::Running) << tessora.readAllStandardError().toStdString();
    ::kill(pid_t(tessora.processId()), SIGTERM);
    ASSERT_TRUE(tessora.waitForFinished(60000));
    // A process that SIGTERM had simply ended would be reported as a crash exit. NormalExit with
    // code 0 shows that the program handled the signal and left by its usual way.
    EXPECT_EQ(tessora.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tessora.exitCode(), 0) << tessora.readAllStandardError().toStdString();
    EXPECT_TRUE(QFileInfo::exists(m_config + QStringLiteral("tessora/Tessora.ini")));
}

TEST_F(InstalledProgram, TessoraListsTheFilesItWasStartedWithAndRepacksThem)
{
    // On a virtual display, driven by keys as a user would: the window opened by
    // "tessora a.zip b.7z" gets a destination and Enter; the archive it writes holds what
    // both sources held, so both were listed.
    ASSERT_TRUE(QFileInfo(kTessora).isExecutable());
    // The batch command first, so the window starts with settings it made.
    ASSERT_EQ(Repack({QStringLiteral("-o"), QStringLiteral("first.7z"), QStringLiteral("a.zip")}), 0);

    CVirtualDisplay display;
    // Start() writes DISPLAY into m_env, and setProcessEnvironment copies what it is given, so
    // this has to come first.
    ASSERT_TRUE(display.Start(m_env));
    QProcess tessora;
    tessora.setProcessEnvironment(m_env);
    tessora.setWorkingDirectory(m_work);
    tessora.start(kTessora, {QStringLiteral("a.zip"), QStringLiteral("b.7z")});
    ASSERT_TRUE(tessora.waitForStarted());
    // xdotool sends the keys below to whichever window has the focus, so nothing may be typed
    // before this succeeds.
    ASSERT_TRUE(display.FocusMainWindow(tessora)) << tessora.readAllStandardError().toStdString();

    // An absolute path, so the result does not hang on how the window resolves relative names; the
    // suffix asks for a zip.
    const QString destination = m_work + QStringLiteral("both.zip");
    // Alt+N is the mnemonic of the destination label, which moves to the destination box.
    EXPECT_EQ(display.Xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100"), QStringLiteral("alt+n")}), 0);
    EXPECT_EQ(display.Xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), destination}), 0);
    EXPECT_EQ(display.Xdotool({QStringLiteral("key"), QStringLiteral("Return")}), 0);
    // The job ends with its success message, a second window of the same caption.
    EXPECT_TRUE(WaitFor([&] { return display.TessoraWindows().size() >= 2 || tessora.state() == QProcess::NotRunning; }));
    // Read after the second window has appeared, since the archive is complete only when the job
    // is over. The extra parentheses keep the macro from splitting the braced list at its comma.
    EXPECT_EQ(ListArchive(destination), (QStringList{QStringLiteral("from-a.txt"), QStringLiteral("from-b.txt")}));

    // The message box is still open, so the program is killed rather than asked to close; nothing
    // after this depends on what it would save.
    tessora.kill();
    tessora.waitForFinished();
}

namespace {

// The record of the default a registry was copied from, as the program writes it.
QByteArray DefaultRecordOf(const QByteArray& registry)
{
    // One line in the format of sha256sum: 64 hex digits, two spaces, the bare file name and a
    // newline.
    return QCryptographicHash::hash(registry, QCryptographicHash::Sha256).toHex() + "  TessoraLib.ini\n";
}

// A made-up default of an earlier version: only zip.
const QByteArray kOlderDefault =
    "[libtsarc]\r\nExt=zip\r\nOperation=EA\r\nPath=libtsarc.so\r\nPrefix=TsArc\r\n"
    "ExtractCmdLine=x %1 %2 %3\r\nArchiveCmdLine=a %1 %2 %3\r\n";

} // namespace

TEST_F(InstalledProgram, ARegistryStillAsAnEarlierDefaultWasCopiedGetsTheNewDefault)
{
    // Read from the installation, so the expectations follow the default that is shipped.
    const QByteArray installed = ReadFileBytes(kDefaultRegistry);
    ASSERT_FALSE(installed.isEmpty());
    // A single edit such as a user might make. It changes the hash, so the record of the older
    // default no longer fits this registry.
    QByteArray changed = kOlderDefault;
    changed.replace("Ext=zip", "Ext=zip,jar");
    // A null array, as opposed to an empty one, means "no file" throughout the table: the loop
    // writes nothing for it and expects no record where the result is null.
    const QByteArray none; // no such file
    struct Case
    {
        const char* name;
        QByteArray registry, record;             // before the start
        QByteArray expectedRegistry, expectedRecord; // after it
    };
    // The rule behind the rows: a registry is replaced only if its hash is the one in the record.
    // In the first row both belong to kOlderDefault, so the new default and a new record take
    // their place; in the second the hash differs and both files stay as they are.
    const Case cases[] = {
        {"the older default as it was copied is replaced", kOlderDefault, DefaultRecordOf(kOlderDefault), installed,
         DefaultRecordOf(installed)},
        {"one the user changed after the copy is kept", changed, DefaultRecordOf(kOlderDefault), changed,
         DefaultRecordOf(kOlderDefault)},
        {"one copied before records were kept is kept", kOlderDefault, none, kOlderDefault, none},
        {"a record that is not the registry's keeps it", kOlderDefault, "not a record\n", kOlderDefault, "not a record\n"},
        {"the current default without a record gets one", installed, none, installed, DefaultRecordOf(installed)},
        {"a missing registry is copied and recorded", none, DefaultRecordOf(kOlderDefault), installed,
         DefaultRecordOf(installed)},
    };
    const QString record = UserRegistry() + QStringLiteral(".sha256");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears registry and record of the previous row; a leftover record would turn a "no
        // record" row into a different case.
        QDir(m_config + QStringLiteral("tessora")).removeRecursively();
        if (!c.registry.isNull())
            m_user.WriteFile(QStringLiteral("config/tessora/TessoraLib.ini"), c.registry);
        if (!c.record.isNull())
            m_user.WriteFile(QStringLiteral("config/tessora/TessoraLib.ini.sha256"), c.record);
        QString err;
        // All rows write the same out.zip, which exists from the second row on, hence --yes. It is
        // a zip because the rows that keep an older registry can write nothing else.
        ASSERT_EQ(Repack({QStringLiteral("--yes"), QStringLiteral("-o"), QStringLiteral("out.zip"), QStringLiteral("a.zip")}, &err), 0)
            << err.toStdString();
        // The whole error output is compared, so any notice besides the success message fails the
        // row.
        EXPECT_EQ(err.trimmed(), LoadResString(IDS_JOB_SUCCEEDED)) << "an upgrade, or keeping the user's registry, says nothing";
        EXPECT_EQ(ReadFileBytes(UserRegistry()), c.expectedRegistry);
        // Existence is checked on its own because a missing record and an empty one read the same.
        EXPECT_EQ(QFileInfo::exists(record), !c.expectedRecord.isNull());
        EXPECT_EQ(ReadFileBytes(record), c.expectedRecord);
    }
    // The record is what sha256sum checks: the registry is unchanged since the copy.
    QProcess check;
    // The record holds a bare file name, so sha256sum must run in the folder of the registry. It
    // sees what the last row left, the installed default with its own record; a row added after
    // that one must also end with a matching pair.
    check.setWorkingDirectory(m_config + QStringLiteral("tessora"));
    check.start(QStringLiteral("sha256sum"), {QStringLiteral("-c"), QStringLiteral("TessoraLib.ini.sha256")});
    ASSERT_TRUE(check.waitForFinished(60000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAll().toStdString();
}

TEST_F(InstalledProgram, TheUpgradedRegistryServesTheFormatsOfTheNewDefault)
{
    // The older default knows no 7z: only the upgrade lets the job write one.
    m_user.WriteFile(QStringLiteral("config/tessora/TessoraLib.ini"), kOlderDefault);
    // This matching record is what permits the upgrade; without it the older registry would be
    // kept and the job below would fail.
    m_user.WriteFile(QStringLiteral("config/tessora/TessoraLib.ini.sha256"), DefaultRecordOf(kOlderDefault));
    ASSERT_EQ(Repack({QStringLiteral("-o"), QStringLiteral("out.7z"), QStringLiteral("a.zip")}), 0);
    EXPECT_EQ(ListArchive(m_work + QStringLiteral("out.7z")), QStringList{QStringLiteral("from-a.txt")});
}

TEST_F(InstalledProgram, BothProgramsAndEveryInstalledTextNameTheProjectVersion)
{
    const QString version = QStringLiteral(TESSORA_VERSION);
    // --version needs no display, and opens no window.
    QProcessEnvironment bare = m_env;
    // Removed from a copy, so m_env keeps its values. With no display named, a program that set up
    // its window system before looking at the option would fail here.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        bare.remove(QString::fromLatin1(name));
    struct Program
    {
        QString path, expected;
    };
    for (const Program& program : {Program{kTessora, QStringLiteral("tessora ") + version + u'\n'},
                                   Program{kRepack, QStringLiteral("tessora-repack ") + version + u'\n'}}) {
        QProcess process;
        process.setProcessEnvironment(bare);
        process.start(program.path, {QStringLiteral("--version")});
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0) << program.path;
        // Compared as a whole, newline included, and the error output has to be empty, so a stray
        // warning is caught as well.
        EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()), program.expected);
        EXPECT_EQ(process.readAllStandardError(), QByteArray());
    }

    // -c writes to standard output and leaves the compressed file in place, which the prefix check
    // in TearDown requires. If gzip fails the text is empty, and the checks on it fail.
    auto gunzip = [](const QString& path) {
        QProcess process;
        process.start(QStringLiteral("gzip"), {QStringLiteral("-dc"), path});
        process.waitForFinished(60000);
        return QString::fromUtf8(process.readAllStandardOutput());
    };
    const QString data = kRoot + QStringLiteral(TESSORA_INSTALLED_DATADIR);
    const QString mandir = kRoot + QStringLiteral(TESSORA_INSTALLED_MANDIR);
    // The newline after the version is part of the check: with version 1.2, a text that begins
    // "Tessora 1.20" does not pass. The closing quote or bracket does the same in the checks that
    // follow.
    EXPECT_TRUE(QString::fromUtf8(ReadFileBytes(data + QStringLiteral("/tessora/ReadMe.txt"))).startsWith(QStringLiteral("Tessora ") + version + u'\n'));
    for (const char* page : {"/man1/tessora.1.gz", "/man1/tessora-repack.1.gz"})
        EXPECT_TRUE(gunzip(mandir + QString::fromLatin1(page)).contains(QStringLiteral("\"Tessora %1\"").arg(version))) << page;
    EXPECT_TRUE(QString::fromUtf8(ReadFileBytes(data + QStringLiteral("/metainfo/" TESSORA_APP_ID ".metainfo.xml")))
                    .contains(QStringLiteral("<release version=\"%1\"").arg(version)));
    EXPECT_TRUE(gunzip(kRoot + QStringLiteral(TESSORA_INSTALLED_DOCDIR "/changelog.gz")).startsWith(QStringLiteral("tessora (%1)").arg(version)));
}

TEST_F(InstalledProgram, TheMenuEntryOffersArchivesButNotDiskImagesPackagesOrSingleCompressedFiles)
{
    const QString entry = QString::fromUtf8(
        ReadFileBytes(kRoot + QStringLiteral(TESSORA_INSTALLED_DATADIR "/applications/" TESSORA_APP_ID ".desktop")));
    // Stays empty if the entry has no MimeType line, and the first loop of checks then fails.
    QStringList types;
    for (const QString& line : entry.split(u'\n')) {
        // "MimeType=" has 9 characters. "MimeType=application/zip;" gives the one type
        // "application/zip", as the empty part after the last semicolon is skipped.
        if (line.startsWith(QStringLiteral("MimeType=")))
            types = line.mid(9).split(u';', Qt::SkipEmptyParts);
    }
    // Whole types are compared, not parts of them. That keeps a gzip-compressed tar, which is
    // wanted here, apart from plain "application/gzip", which is refused below.
    for (const char* archive : {"application/zip", "application/x-7z-compressed", "application/vnd.rar", "application/x-lha",
                                "application/vnd.ms-cab-compressed", "application/x-tar", "application/x-compressed-tar",
                                "application/x-xz-compressed-tar", "application/x-zstd-compressed-tar"})
        EXPECT_TRUE(types.contains(QLatin1String(archive))) << archive;
    for (const char* other : {"application/x-cd-image", "application/vnd.debian.binary-package", "application/x-rpm",
                              "application/x-java-archive", "application/x-archive", "application/gzip",
                              "application/x-xz", "application/zstd"})
        EXPECT_FALSE(types.contains(QLatin1String(other))) << other;
}

TEST_F(InstalledProgram, HelpOpensTheReadMeOfTheDataFolderWhenTheDocumentationIsLeftOut)
{
    // The installed tree as on a system that leaves out /usr/share/doc (dpkg's
    // path-exclude), and an opener that records what it was asked to open.
    const QString prefix = m_user / QStringLiteral("prefix");
    // Works on a copy because the documentation is deleted next, and the real prefix must pass the
    // comparison in TearDown. `prefix` does not exist yet, so cp makes it the copy itself rather
    // than a folder that contains one.
    ASSERT_EQ(RunProgram(QStringLiteral("cp"), {QStringLiteral("-a"), kPrefix, prefix}, QProcessEnvironment::systemEnvironment(), m_user.Path()), 0);
    ASSERT_TRUE(QDir(prefix + QStringLiteral("/share/doc")).removeRecursively());
    const QString opened = m_user / QStringLiteral("opened");
    const QString opener = m_user.WriteFile(QStringLiteral("bin/xdg-open"), "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$TESSORA_TEST_OPENED\"\n");
    ASSERT_TRUE(QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Put in front of the old PATH, so this xdg-open is found before one of the system. The colon
    // in "bin:" separates the two parts.
    m_env.insert(QStringLiteral("PATH"), m_user / QStringLiteral("bin:") + m_env.value(QStringLiteral("PATH")));
    m_env.insert(QStringLiteral("TESSORA_TEST_OPENED"), opened);

    CVirtualDisplay display;
    ASSERT_TRUE(display.Start(m_env));
    QProcess tessora;
    tessora.setProcessEnvironment(m_env);
    tessora.setWorkingDirectory(m_work);
    tessora.start(prefix + QStringLiteral("/bin/tessora"));
    ASSERT_TRUE(tessora.waitForStarted());
    ASSERT_TRUE(display.FocusMainWindow(tessora)) << tessora.readAllStandardError().toStdString();
    // Alt+H is the Help button's mnemonic.
    EXPECT_EQ(display.Xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100"), QStringLiteral("alt+h")}), 0);
    // Waits for content, not for the file: the shell creates it empty before printf writes to it.
    EXPECT_TRUE(WaitFor([&] { return QFileInfo(opened).size() > 0 || tessora.state() == QProcess::NotRunning; }));
    // The opener was given a file URL; the newline added by printf is trimmed before it is decoded
    // to a path.
    const QString readme = QUrl::fromEncoded(ReadFileBytes(opened).trimmed()).toLocalFile();
    // Canonical paths make a way through ".." or a link equal to the direct one. For a missing
    // file both would be empty and equal, which is why isFile() is checked as well.
    EXPECT_EQ(QFileInfo(readme).canonicalFilePath(), QFileInfo(prefix + QStringLiteral("/share/tessora/ReadMe.txt")).canonicalFilePath())
        << ReadFileBytes(opened).toStdString();
    EXPECT_TRUE(QFileInfo(readme).isFile());
    // A failure message would be a second window with the same caption.
    EXPECT_EQ(display.TessoraWindows().size(), 1) << "no failure message";
    tessora.kill();
    tessora.waitForFinished();
}

TEST(PortableProgramFolder, TheBuildFolderKeepsItsOwnSettingsAndLeavesTheUsersAlone)
{
    // Needs no fixture: this program comes from the build folder, so there is no prefix to
    // compare, and its user is made here.
    CTestFolder user;
    const QString home = user.MakeFolder(QStringLiteral("home"));
    const QString config = user.MakeFolder(QStringLiteral("config"));
    user.WriteFile(QStringLiteral("src/from-a.txt"), "plain");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    // The source is a plain file, not an archive, so this run has to write a 7z but not to read
    // one.
    ASSERT_EQ(RunProgram(QStringLiteral(TESSORA_BUILD_REPACK), {QStringLiteral("-o"), QStringLiteral("out.7z"), QStringLiteral("src/from-a.txt")},
                  env, user.Path()),
              0);
    EXPECT_EQ(ListArchive(user / QStringLiteral("out.7z")), QStringList{QStringLiteral("from-a.txt")});
    // Both folders were new and must still be empty, hidden entries included: the registry this
    // run used did not come from a copy made for the user.
    EXPECT_EQ(Entries(home), QStringList());
    EXPECT_EQ(Entries(config), QStringList());
}
