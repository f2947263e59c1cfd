// The installed programs, from an install into a DESTDIR inside the build tree (the
// install_into_destdir fixture), run as a user whose home and configuration folders are
// new: settings go to the user's configuration folder, the library comes from the
// installed library folder, and nothing is written under the installation prefix. The
// build's output folder, a portable program folder, is the counterpart.
#include "resources/stringids.h"
#include "resources/stringtable.h"
#include "tests/support/tempfolder.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// These constants are initialized from top to bottom, so kRoot must stay first. The installed
// paths are absolute, and the root is put in front of them to reach their place inside the build
// tree.
const QString kRoot = QStringLiteral(TESSORA_INSTALL_ROOT);
const QString kPrefix = kRoot + QStringLiteral(TESSORA_INSTALLED_PREFIX);
const QString kRepack = kRoot + QStringLiteral(TESSORA_INSTALLED_BINDIR "/tessora-repack");
const QString kTessora = kRoot + QStringLiteral(TESSORA_INSTALLED_BINDIR "/tessora");
const QString kDefaultRegistry = kRoot + QStringLiteral(TESSORA_INSTALLED_DATADIR "/tessora/TessoraLib.ini");

// Every file and folder under `folder` with what a write would change.
QMap<QString, QString> Snapshot(const QString& folder)
{
    QMap<QString, QString> entries;
    // Hidden and System bring in dot files and dangling links, which a stray write could leave
    // behind. Linked folders are listed but not entered, as FollowSymlinks is not given.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // The path is the key, so a new or missing entry makes two snapshots differ. The
        // modification time also shows a file rewritten with the same bytes, where size and
        // permissions stay equal.
        entries.insert(info.filePath(), QStringLiteral("%1 %2 %3")
                                            .arg(info.size())
                                            .arg(info.lastModified().toMSecsSinceEpoch())
                                            .arg(int(info.permissions())));
    }
    return entries;
}

// Gives names relative to the folder, which must end with a slash: for "home/" the entry
// "home/.config" becomes ".config". An empty list means that not even a hidden entry is there.
QStringList Entries(const QString& folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names.append(it.next().mid(folder.size()));
    names.sort();
    return names;
}

// Returns the exit code, or -1 after a crash, a timeout or a failed start. Without err, a nonzero
// exit code is itself a test failure that shows the program's error output; a caller that expects
// a refusal passes err and judges code and text itself.
int RunProgram(const QString& program, const QStringList& args, const QProcessEnvironment& env, const QString& cwd,
        QString* err = nullptr)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(cwd);
    // A program that reads its input gets end of file at once; an open pipe would keep it waiting
    // until the timeout.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, args);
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
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// The names an independent reader (bsdtar) lists, sorted, folders without their "/".
QStringList ListArchive(const QString& archive)
{
    // Folder entries such as "sub/" become "sub", and sorting makes the result independent of the
    // order in the archive. An archive bsdtar can't open gives an empty list, which fails the
    // comparison at the caller.
    QProcess process;
    process.start(QStringLiteral("bsdtar"), {QStringLiteral("-tf"), archive});
    process.waitForFinished(60000);
    QStringList names;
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
    // With -a, bsdtar picks the format from the suffix of the archive name, .zip or .7z. Running
    // inside the folder stores the entry without a leading path, so a relative archive name would
    // be resolved there as well. A failed ASSERT ends only this function, not its caller.
    ASSERT_EQ(RunProgram(QStringLiteral("bsdtar"), {QStringLiteral("-a"), QStringLiteral("-cf"), archive, entry},
                  QProcessEnvironment::systemEnvironment(), folder),
              0);
}

// Waits until `done` holds, at most a minute; false when it never did.
template <class Condition>
bool WaitFor(Condition done)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tried before the clock is read, so one that already holds returns true
    // without a pause. The pause runs no event loop.
    while (!done()) {
        if (timer.elapsed() > 60000)
            return false;
        QThread::msleep(50);
    }
    return true;
}

// A user who has never run Tessora: new home and configuration folders, a folder of
// sources, and the state of the installation prefix before the user did anything.
class InstalledProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo(kRepack).isExecutable()) << kRepack.toStdString() << " is not installed";
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("bsdtar")).isEmpty()) << "bsdtar (libarchive-tools) is needed";
        m_home = m_user.MakeFolder(QStringLiteral("home"));
        m_config = m_user.MakeFolder(QStringLiteral("config"));
        m_work = m_user.MakeFolder(QStringLiteral("work"));
        m_user.WriteFile(QStringLiteral("work/a/from-a.txt"), "in the zip");
        m_user.WriteFile(QStringLiteral("work/b/from-b.txt"), "in the 7z");
        // Each archive holds one file with a name of its own, so a listing of the result tells
        // which sources went into it.
        MakeArchive(m_work + QStringLiteral("a.zip"), m_work + u'a', QStringLiteral("from-a.txt"));
        MakeArchive(m_work + QStringLiteral("b.7z"), m_work + u'b', QStringLiteral("from-b.txt"));
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("HOME"), m_home);
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config);
        // The tester's own platform choice must not reach the programs: one window test sets
        // offscreen itself, the other needs a real X connection.
        m_env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        m_prefixBefore = Snapshot(kPrefix);
        // An empty snapshot would mean a wrong or empty prefix, and the comparison in TearDown
        // would then prove nothing.
        ASSERT_FALSE(m_prefixBefore.isEmpty());
    }

    // Runs after the body of every test of this fixture, so each of them also checks that its
    // programs left the prefix alone.
    void TearDown() override { EXPECT_EQ(Snapshot(kPrefix), m_prefixBefore) << "something was written under the prefix"; }

    // Holds only while XDG_CONFIG_HOME is m_config. Tests that point the variable elsewhere spell
    // out the path they expect.
    QString UserRegistry() const { return m_config + QStringLiteral("tessora/TessoraLib.ini"); }

    // Runs in m_work, so relative arguments such as "a.zip" and "out.7z" name files there.
    int Repack(const QStringList& args, QString* err = nullptr)
    {
        return RunProgram(kRepack, args, m_env, m_work, err);
    }

    CTestFolder m_user;
    QString m_home;
    QString m_config;
    QString m_work;
    // Handed over when a program starts, so a change made by a test affects only programs started
    // after it.
    QProcessEnvironment m_env;
    QMap<QString, QString> m_prefixBefore;
};

} // namespace

TEST_F(InstalledProgram, RepackWorksWithThePerUserRegistryCopiedFromTheDefault)
{
    ASSERT_EQ(Repack({QStringLiteral("-o"), QStringLiteral("out.7z"), QStringLiteral("a.zip")}), 0);
    EXPECT_EQ(ListArchive(m_work + QStringLiteral("out.7z")), QStringList{QStringLiteral("from-a.txt")});

    EXPECT_EQ(ReadFileBytes(UserRegistry()), ReadFileBytes(kDefaultRegistry));
    // Two empty results would also compare equal above, so the default must have content for that
    // check to count.
    EXPECT_FALSE(ReadFileBytes(kDefaultRegistry).isEmpty());
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(m_config + QStringLiteral("tessora")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "a configuration folder is its owner's alone";
    EXPECT_EQ(Entries(m_home), QStringList()) << "XDG_CONFIG_HOME is where the settings go";
}

// The formats the library only reads are served by its second name, installed beside it.
TEST_F(InstalledProgram, FormatsTheLibraryOnlyReadsAreExtracted)
{
    m_user.WriteFile(QStringLiteral("work/z/from-z.txt"), "in the tar.Z");
    ASSERT_EQ(RunProgram(QStringLiteral("bsdtar"), {QStringLiteral("-Zcf"), m_work + QStringLiteral("c.tar.Z"), QStringLiteral("from-z.txt")},
                         QProcessEnvironment::systemEnvironment(), m_work + u'z'),
              0);
    ASSERT_EQ(Repack({QStringLiteral("-o"), QStringLiteral("out.zip"), QStringLiteral("c.tar.Z")}), 0);
    // The entry must be from-z.txt and not c.tar: both layers, the compression and the tar inside
    // it, have to be unpacked.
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
    const QString relative = QStringLiteral("relative/config");
    const Case cases[] = {
        {"an absolute XDG_CONFIG_HOME holds the folder", m_user / QStringLiteral("elsewhere"),
         m_user / QStringLiteral("elsewhere/tessora/")},
        {"without XDG_CONFIG_HOME, ~/.config holds it", QString(), m_home + QStringLiteral(".config/tessora/")},
        {"a relative XDG_CONFIG_HOME is invalid and ignored", relative, m_home + QStringLiteral(".config/tessora/")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last two cases expect the same path. Without a fresh home, the registry copied for
        // the second would satisfy the third even if the program had made none.
        QDir(m_home).removeRecursively();
        QDir().mkpath(m_home);
        if (c.xdgConfigHome.isEmpty())
            m_env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        else
            m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), c.xdgConfigHome);
        // The distance from the start of the array is the case's index, giving 0.7z, 1.7z and
        // 2.7z, so no case meets a destination left by an earlier one. This needs c to be a
        // reference into the array, not a copy.
        const QString destination = QStringLiteral("%1.7z").arg(&c - cases);
        ASSERT_EQ(Repack({QStringLiteral("-o"), destination, QStringLiteral("a.zip")}), 0);
        EXPECT_EQ(ReadFileBytes(c.expectedFolder + QStringLiteral("TessoraLib.ini")), ReadFileBytes(kDefaultRegistry));
        // The programs run in m_work, so a relative value taken at its word would create
        // work/relative/config.
        EXPECT_FALSE(QFileInfo::exists(m_work + relative)) << "nothing relative to the current folder";
    }
}

TEST_F(InstalledProgram, AUsersOwnRegistryIsUsedAndNeverReplacedByTheDefault)
{
    // An empty registry: the user removed every library, and the job must say so.
    m_user.WriteFile(QStringLiteral("config/tessora/TessoraLib.ini"), "");
    QString err;
    EXPECT_EQ(Repack({QStringLiteral("-o"), QStringLiteral("out.7z"), QStringLiteral("a.zip")}, &err), 1);
    EXPECT_TRUE(err.contains(LoadResString(IDS_NO_ARCHIVER))) << err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(m_work + QStringLiteral("out.7z")));
    // The file is still empty, so it is the presence of a registry, not its content, that keeps
    // the default from being copied.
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
    // WriteFile returns a path without a closing slash, unlike MakeFolder, so the slash is added
    // here.
    EXPECT_TRUE(err.contains(blocked + QStringLiteral("/tessora/TessoraLib.ini"))) << err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(m_work + QStringLiteral("out.7z")));
}

TEST_F(InstalledProgram, TessoraStartsOffscreenWithTheSameSettings)
{
    ASSERT_TRUE(QFileInfo(kTessora).isExecutable());
    m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess tessora;
    tessora.setProcessEnvironment(m_env);
    tessora.setWorkingDirectory(m_work);
    tessora.start(kTessora, {QStringLiteral("a.zip"), QStringLiteral("b.7z")});
    ASSERT_TRUE(tessora.waitForStarted());
    // The window's first act is to load the registry, which gives this user a copy.
    EXPECT_TRUE(WaitFor([&] { return QFileInfo::exists(UserRegistry()) || tessora.state() == QProcess::NotRunning; }));
    // False is the wanted answer: the program is still running after 1.5 seconds. The wait also
    // comes before the comparison because the registry file can exist before all its bytes are
    // written.
    EXPECT_FALSE(tessora.waitForFinished(1500)) << "tessora ended: " << tessora.readAllStandardError().toStdString();
    EXPECT_EQ(ReadFileBytes(UserRegistry()), ReadFileBytes(kDefaultRegistry));
    tessora.kill();
    tessora.waitForFinished();
}

TEST_F(InstalledProgram, TessoraListsTheFilesItWasStartedWithAndRepacksThem)
{
    // On a virtual display, driven by keys as a user would: the window opened by
    // "tessora a.zip b.7z" gets a destination and Enter; the archive it writes holds what
    // both sources held, so both were listed.
    ASSERT_TRUE(QFileInfo(kTessora).isExecutable());
    for (const char* tool : {"Xvfb", "xdotool"})
        ASSERT_FALSE(QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) << tool << " is needed";
    // The batch command first, so the window starts with settings it made.
    ASSERT_EQ(Repack({QStringLiteral("-o"), QStringLiteral("first.7z"), QStringLiteral("a.zip")}), 0);

    QProcess xvfb;
    // With -displayfd 1, Xvfb picks a free display number itself and writes it to its standard
    // output once it is ready, so no fixed number can clash with a display already in use.
    xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                        QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                                        QStringLiteral("tcp")});
    ASSERT_TRUE(xvfb.waitForStarted());
    // Without an event loop, QProcess takes in output only during its waitFor calls, so
    // canReadLine() alone would stay false. The comma expression waits up to 50 ms for data and
    // then asks again.
    ASSERT_TRUE(WaitFor([&] { return xvfb.canReadLine() || (xvfb.waitForReadyRead(50), xvfb.canReadLine()); }));
    // The line "99\n" becomes ":99".
    const QString display = u':' + QString::fromLatin1(xvfb.readLine()).trimmed();
    m_env.insert(QStringLiteral("DISPLAY"), display);
    // In a Wayland session Qt could otherwise open the window on the tester's desktop, where
    // xdotool would not find it.
    m_env.remove(QStringLiteral("WAYLAND_DISPLAY"));

    QProcess tessora;
    tessora.setProcessEnvironment(m_env);
    tessora.setWorkingDirectory(m_work);
    tessora.start(kTessora, {QStringLiteral("a.zip"), QStringLiteral("b.7z")});
    ASSERT_TRUE(tessora.waitForStarted());

    // Uses m_env for its DISPLAY, so that searches and keys go to the virtual display.
    auto xdotool = [&](const QStringList& args, QString* out = nullptr) {
        QProcess process;
        process.setProcessEnvironment(m_env);
        process.start(QStringLiteral("xdotool"), args);
        process.waitForFinished(60000);
        if (out)
            *out = QString::fromUtf8(process.readAllStandardOutput());
        return process.exitCode();
    };
    // Gives one window id per line of output. The anchors leave out titles that merely contain the
    // word, and --onlyvisible leaves out helper windows that are never shown. A search without a
    // match gives an empty list.
    auto tessoraWindows = [&] {
        QString out;
        xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("^Tessora$")}, &out);
        return out.split(u'\n', Qt::SkipEmptyParts);
    };
    ASSERT_TRUE(WaitFor([&] { return !tessoraWindows().isEmpty() || tessora.state() == QProcess::NotRunning; }));
    const QStringList windows = tessoraWindows();
    // Exactly one window is needed here, since a second one is later taken as the sign that the
    // job has ended.
    ASSERT_EQ(windows.size(), 1) << tessora.readAllStandardError().toStdString();
    // No window manager runs on this display to hand out the focus, and the keys below name no
    // window, so they go to whichever has it. --sync waits until the change has happened.
    EXPECT_EQ(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), windows.first()}), 0);

    const QString destination = m_work + QStringLiteral("both.zip");
    // Alt+N is the mnemonic of the destination label, which moves to the destination box.
    EXPECT_EQ(xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100"), QStringLiteral("alt+n")}), 0);
    EXPECT_EQ(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), destination}), 0);
    EXPECT_EQ(xdotool({QStringLiteral("key"), QStringLiteral("Return")}), 0);
    // The job ends with its success message, a second window of the same caption.
    EXPECT_TRUE(WaitFor([&] { return tessoraWindows().size() >= 2 || tessora.state() == QProcess::NotRunning; }));
    // Read only after the message has been waited for, as the archive may be incomplete while the
    // job runs.
    EXPECT_EQ(ListArchive(destination), (QStringList{QStringLiteral("from-a.txt"), QStringLiteral("from-b.txt")}));

    // The message is still open, so the program won't end by itself. It goes before Xvfb, which
    // would otherwise take the display away from a running client.
    tessora.kill();
    tessora.waitForFinished();
    xvfb.kill();
    xvfb.waitForFinished();
}

TEST(PortableProgramFolder, TheBuildFolderKeepsItsOwnSettingsAndLeavesTheUsersAlone)
{
    CTestFolder user;
    const QString home = user.MakeFolder(QStringLiteral("home"));
    const QString config = user.MakeFolder(QStringLiteral("config"));
    user.WriteFile(QStringLiteral("src/from-a.txt"), "plain");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    // The source is a plain file given with a folder, src/from-a.txt, and the archive must list it
    // as from-a.txt alone.
    ASSERT_EQ(RunProgram(QStringLiteral(TESSORA_BUILD_REPACK), {QStringLiteral("-o"), QStringLiteral("out.7z"), QStringLiteral("src/from-a.txt")},
                  env, user.Path()),
              0);
    EXPECT_EQ(ListArchive(user / QStringLiteral("out.7z")), QStringList{QStringLiteral("from-a.txt")});
    // Both folders exist and are named in the environment, so a program that used the per-user
    // location would leave entries here.
    EXPECT_EQ(Entries(home), QStringList());
    EXPECT_EQ(Entries(config), QStringList());
}
