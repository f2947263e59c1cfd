/*
 * Tests CSettingData::Save against real files in a temporary folder: the exact bytes written, the
 * cases where nothing may be written, and what stays on disk when a save fails. The tests fill an
 * object through SetString, save it and compare the file's bytes, the modified flag and the error
 * text. Failures are provoked by characters the file cannot hold, a file size limit on the
 * process, a folder standing in the file's place and a folder closed to the saving user.
 * SettingSaveInLockedFolderTest extends SettingSaveTest for that last group, where an existing
 * file can only be rewritten in place.
 */
#include "settings/settingdata.h"

#include "settings/fileerror.h"
#include "tests/settings/settingdump.h"
#include "tests/support/tempfolder.h"
#include "tests/support/unprivileged.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

const QString SECTION = QStringLiteral("Section");

class SettingSaveTest : public ::testing::Test
{
protected:
    // Only names the file; it does not exist until a test writes it or a save creates it.
    QString Path() const { return m_folder / QStringLiteral("Test.ini"); }

    CTestFolder m_folder;
};

TEST_F(SettingSaveTest, WritesAnEmptyLineAndHeaderPerSectionWithCrLf)
{
    CSettingData data;
    data.SetPath(Path());
    data.SetString(QStringLiteral("ToPathHistory"), QStringLiteral("0"), QStringLiteral("C:\\Work\\out.zip"));
    data.SetString(QStringLiteral("Window"), QStringLiteral("Rect"), QStringLiteral("120,80,760,560"));
    // The entry name needs escapes for "=" and "[", but the value does not: the first unescaped
    // "=" ends the name, so the line becomes a\=b\[c=x=y[z].
    data.SetString(QStringLiteral("Names"), QStringLiteral("a=b[c"), QStringLiteral("x=y[z]"));
    // Every character as UTF-8, U+0080 to U+00FF included.
    data.SetString(QStringLiteral("\u65E5\u672C"), QStringLiteral("caf\u00E9"), QStringLiteral("/\u3042/\U0001F600"));
    ASSERT_TRUE(data.Save()) << data.GetErrorText().toStdString();
    EXPECT_FALSE(data.IsModified());
    EXPECT_EQ(ReadFileBytes(Path()), QByteArray("\r\n[ToPathHistory]\r\n0=C:\\\\Work\\\\out.zip\r\n"
                                                 "\r\n[Window]\r\nRect=120,80,760,560\r\n"
                                                 "\r\n[Names]\r\na\\=b\\[c=x=y[z]\r\n"
                                                 "\r\n[\xE6\x97\xA5\xE6\x9C\xAC]\r\ncaf\xC3\xA9=/\xE3\x81\x82/\xF0\x9F\x98\x80\r\n"));
}

TEST_F(SettingSaveTest, EveryEscapeComesBackThroughSaveAndLoad)
{
    QString allBytes;
    // U+001A is left out because Save refuses it, and one such character would fail the whole
    // save. The loop starts at 1, so U+0000 is covered only by the value built from QChar(0).
    for (char16_t c = 1; c <= 0xFF; ++c) {
        if (c != 0x1A)
            allBytes += QChar(c);
    }
    const QString names[] = {
        QStringLiteral("plain"),
        QStringLiteral(" spaced "),
        QStringLiteral("[br]ack;ets=\\"),
        QStringLiteral("cr\rlf\n\\n"),
        QString(),
        QStringLiteral("=start"),
        QStringLiteral("[start"),
        QStringLiteral("ends\\"),
        QStringLiteral("semi;colon"),
        QStringLiteral("\\r literally"),
        allBytes,
        QStringLiteral("\u30C0\u30A6\u30F3\u30ED\u30FC\u30C9 \U0001F600"),
    };
    const QString values[] = {
        QString(),
        QStringLiteral(";comment-like"),
        QStringLiteral("[header-like]"),
        QStringLiteral("a=b\\=c"),
        QStringLiteral("C:\\Work\\"),
        QStringLiteral("  lead and trail  "),
        QStringLiteral("\r\n\r"),
        QStringLiteral("\\n\\\\"),
        QString(QChar(0)) + QStringLiteral("nul"),
        allBytes,
        QStringLiteral("/home/\u30E6\u30FC\u30B6\u30FC/\u66F8\u5EAB.zip"),
    };
    CSettingData data;
    data.SetPath(Path());
    for (const QString& section : names) {
        // The index keeps the entry names of a section apart, so no value replaces another:
        // section "plain" gets plain0 to plain10.
        for (qsizetype i = 0; i < qsizetype(std::size(values)); ++i) {
            // Entry names may be anything but empty or beginning with ";".
            const QString name = section.isEmpty() || section.startsWith(u';') ? QStringLiteral("n") : section;
            data.SetString(section, name + QString::number(i), values[i]);
        }
    }
    ASSERT_TRUE(data.Save()) << data.GetErrorText().toStdString();

    CSettingData reread;
    reread.SetPath(Path());
    ASSERT_TRUE(reread.Load()) << reread.GetErrorText().toStdString();
    // Comparing the two objects and not the bytes checks that Load undoes whatever Save wrote, for
    // names and values alike.
    EXPECT_EQ(DumpSettings(reread), DumpSettings(data));
    EXPECT_FALSE(reread.IsModified());
}

TEST_F(SettingSaveTest, UnmodifiedObjectNeverTouchesTheFile)
{
    CSettingData fresh;
    fresh.SetPath(Path());
    // With nothing set, Save returns true and creates no file, so success does not mean that the
    // file exists.
    EXPECT_TRUE(fresh.Save());
    EXPECT_FALSE(QFile::exists(Path()));

    // Hand-written text that Save would write differently.
    const QByteArray original = "; mine\n[S]\nk=v\n";
    m_folder.WriteFile(QStringLiteral("Test.ini"), original);
    CSettingData loaded;
    loaded.SetPath(Path());
    ASSERT_TRUE(loaded.Load());
    // Section "s" and entry "K" find the loaded "S" and "k", since names match whatever their
    // case. Setting an equal value must not raise the modified flag, or the next Save would
    // rewrite the user's text.
    loaded.SetString(QStringLiteral("s"), QStringLiteral("K"), QStringLiteral("v")); // the same value
    EXPECT_FALSE(loaded.IsModified());
    EXPECT_TRUE(loaded.Save());
    EXPECT_EQ(ReadFileBytes(Path()), original);

    loaded.SetString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("V")); // values compare exactly
    EXPECT_TRUE(loaded.IsModified());
    EXPECT_TRUE(loaded.Save());
    // A real change rewrites the whole file in Save's own form: the comment is gone, LF becomes CR
    // LF, and the names keep the spelling they were loaded with.
    EXPECT_EQ(ReadFileBytes(Path()), QByteArray("\r\n[S]\r\nk=V\r\n"));
}

TEST_F(SettingSaveTest, ReadOnlyFileIsMadeWritableAndRewritten)
{
    m_folder.WriteFile(QStringLiteral("Test.ini"), "old");
    ASSERT_TRUE(QFile::setPermissions(Path(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    CSettingData data;
    data.SetPath(Path());
    data.SetString(SECTION, QStringLiteral("k"), QStringLiteral("v"));
    ASSERT_TRUE(data.Save()) << data.GetErrorText().toStdString();
    EXPECT_EQ(ReadFileBytes(Path()), QByteArray("\r\n[Section]\r\nk=v\r\n"));
    // Starting from read-only for everyone, the owner gains write while others keep read and gain
    // nothing more. A replacement file left with owner-only permissions would fail the ReadOther
    // check.
    const QFile::Permissions permissions = QFileInfo(Path()).permissions();
    EXPECT_TRUE(permissions & QFile::WriteOwner);
    EXPECT_TRUE(permissions & QFile::ReadOther);
    EXPECT_FALSE(permissions & QFile::WriteOther);
}

// A failed save leaves the previous file exactly as it was, with no stray file beside it,
// and the object still modified.
void ExpectOldFileKept(const CSettingData& data, const QString& folder, const QByteArray& old)
{
    EXPECT_TRUE(data.IsModified());
    EXPECT_EQ(ReadFileBytes(data.GetPath()), old);
    // Hidden files are listed too, so a leftover temporary file whose name starts with a dot would
    // show up. The folder passed in must hold no file but the settings file.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(data.GetPath()).fileName()});
}

TEST_F(SettingSaveTest, CharacterTheFileCannotHoldFailsWithDiskFull)
{
    // In the order high, low these two make U+1F600, which the file can hold. Alone or swapped
    // they are no valid character.
    const QString highSurrogate(QChar(0xD83D));
    const QString lowSurrogate(QChar(0xDE00));
    const struct
    {
        const char* what;
        QString section;
        QString entry;
        QString value;
    } cases[] = {
        {"U+001A in a value would end the file", SECTION, QStringLiteral("k"), QStringLiteral("a\x1A")},
        {"U+001A in a section name", QStringLiteral("\x1A"), QStringLiteral("k"), QStringLiteral("v")},
        {"a lone high surrogate has no UTF-8 form", SECTION, QStringLiteral("k"), QStringLiteral("a") + highSurrogate},
        {"a lone low surrogate in an entry name", SECTION, lowSurrogate, QStringLiteral("v")},
        {"surrogates the wrong way round", SECTION, QStringLiteral("k"), lowSurrogate + highSurrogate},
    };
    const QByteArray old = "\r\n[Old]\r\nk=v\r\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Written afresh for each case, so that one case's outcome cannot affect the next.
        m_folder.WriteFile(QStringLiteral("Test.ini"), old);
        CSettingData data;
        data.SetPath(Path());
        // A valid entry comes before the bad one, so a save that wrote as it went would already
        // have put "[First]" in the file when it met the bad character.
        data.SetString(QStringLiteral("First"), QStringLiteral("k"), QStringLiteral("v"));
        data.SetString(c.section, c.entry, c.value);
        EXPECT_FALSE(data.Save());
        EXPECT_EQ(data.GetErrorText(), FormatFileError(FILEERR_DISK_FULL, Path()));
        ExpectOldFileKept(data, m_folder.Path(), old);
    }
}

// Lets no process file grow past `bytes` while it lives, as a full disk would.
class CFileSizeLimit
{
public:
    // The limit holds for the whole process, so the scope should enclose little more than the save
    // under test.
    explicit CFileSizeLimit(rlim_t bytes)
    {
        // By default SIGXFSZ ends the process. Once it is ignored, a write past the limit fails
        // with an error instead, so this must come before the limit is set.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        // Only the soft limit is lowered. The hard limit stays as it was, so the destructor can
        // raise the soft one again without privileges.
        limit.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    // Undoes the steps in reverse: the old limit returns while the signal is still ignored, so no
    // write in between can end the process.
    ~CFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

TEST_F(SettingSaveTest, DiskFullKeepsTheOldFile)
{
    const QByteArray old = "\r\n[Old]\r\nk=v\r\n";
    m_folder.WriteFile(QStringLiteral("Test.ini"), old);
    CSettingData data;
    data.SetPath(Path());
    for (int i = 0; i < 5000; ++i)
        data.SetString(SECTION, QString::number(i), QString(40, u'v'));
    {
        // The block ends the limit right after the save, so the checks and the second save below
        // run without it.
        CFileSizeLimit limit(100000);
        EXPECT_FALSE(data.Save());
    }
    EXPECT_EQ(data.GetErrorText(), FormatFileError(FILEERR_DISK_FULL, Path()));
    ExpectOldFileKept(data, m_folder.Path(), old);

    // The same object saves once there is room again.
    ASSERT_TRUE(data.Save()) << data.GetErrorText().toStdString();
    // A size above the earlier limit shows that the second save wrote past the point where the
    // first one had to stop.
    EXPECT_GT(ReadFileBytes(Path()).size(), 100000);
}

TEST_F(SettingSaveTest, FailedFlushOrRenameSaysWhatWentWrong)
{
    // A folder stands where the file should go: the new file is written and flushed, and
    // putting it in place fails with "is a directory", which is no full disk.
    const QString folder = m_folder.MakeFolder(QStringLiteral("Test.ini"));
    CSettingData data;
    data.SetPath(Path());
    data.SetString(SECTION, QStringLiteral("k"), QStringLiteral("v"));
    EXPECT_FALSE(data.Save());
    EXPECT_EQ(data.GetErrorText(), FormatFileError(FileErrorCauseOf(EISDIR), Path()));
    // Keeps the check above meaningful: if EISDIR were mapped to the disk-full cause, that check
    // would pass with the wrong message.
    EXPECT_NE(FileErrorCauseOf(EISDIR), FILEERR_DISK_FULL);
    EXPECT_TRUE(data.IsModified());
    // Folders are listed here as well, so the one expected name is the folder itself, and the new
    // file written beside it must be gone.
    EXPECT_EQ(QDir(m_folder.Path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Test.ini")});
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

// A settings file in a folder the user may not write to, saved as that user: when the
// tests run as root, the effective user becomes 65534 for the save (CUnprivilegedScope),
// and a file meant to be the user's own is given to that user.
class SettingSaveInLockedFolderTest : public SettingSaveTest
{
protected:
    static constexpr uid_t USER = 65534;

    // The order matters: the file is written while its folder is still open, because without root
    // nothing can be created there once the write permission is gone.
    SettingSaveInLockedFolderTest()
    {
        const QFile::Permissions readAndEnter = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
        m_locked = m_folder.MakeFolder(QStringLiteral("locked"));
        // QTemporaryDir makes its folder for the owner alone. Others need to enter it, or user
        // 65534 could not reach the locked folder inside.
        EXPECT_TRUE(QFile::setPermissions(m_folder.Path(), readAndEnter | QFile::WriteOwner));
        m_path = m_locked + QStringLiteral("Test.ini");
        m_folder.WriteFile(QStringLiteral("locked/Test.ini"), OLD);
        // Without write permission on the folder, the saving user can neither create a file beside
        // the old one nor rename one over it.
        EXPECT_TRUE(QFile::setPermissions(m_locked, readAndEnter));
    }
    // Gives the owner write permission back before m_folder is destroyed, since without root the
    // file inside could not be removed otherwise.
    ~SettingSaveInLockedFolderTest() override { QFile::setPermissions(m_locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); }

    void SetFileMode(mode_t mode) { EXPECT_EQ(::chmod(QFile::encodeName(m_path).constData(), mode), 0); }
    // Only root can give a file away. In any other run the file already belongs to the user who
    // saves.
    void GiveFileToUser()
    {
        if (::geteuid() == 0) {
            EXPECT_EQ(::chown(QFile::encodeName(m_path).constData(), USER, USER), 0);
        }
    }
    // Tells a rewrite in place from a replacement, which would bring a new inode. A failed stat
    // gives 0.
    ino_t Inode() const
    {
        struct stat st = {};
        ::stat(QFile::encodeName(m_path).constData(), &st);
        return st.st_ino;
    }
    // The object is filled before the user changes, and the former user is back on return, so only
    // Save itself runs unprivileged.
    bool SaveAsUser(CSettingData& data)
    {
        data.SetPath(m_path);
        data.SetString(SECTION, QStringLiteral("k"), QStringLiteral("new"));
        CUnprivilegedScope user;
        return data.Save();
    }

    // Longer than what SaveAsUser writes, 58 bytes against 20, so a rewrite that did not shorten
    // the file would leave a tail of old text.
    static inline const QByteArray OLD = "\r\n[Old]\r\nk=v\r\nlonger=an old text longer than the new one\r\n";
    QString m_locked;
    QString m_path;
};

TEST_F(SettingSaveInLockedFolderTest, UsersOwnFileIsRewrittenInPlace)
{
    const struct
    {
        const char* what;
        mode_t before;
        mode_t after;
    } cases[] = {
        {"a writable file", 0640, 0640},
        // The in-place rewrite needs the permission the owner-write step gives first.
        {"a read-only file gets owner write", 0444, 0644},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_folder.WriteFile(QStringLiteral("locked/Test.ini"), OLD); // as root the folder is writable
        SetFileMode(c.before);
        GiveFileToUser();
        const ino_t inode = Inode();
        CSettingData data;
        ASSERT_TRUE(SaveAsUser(data)) << data.GetErrorText().toStdString();
        EXPECT_FALSE(data.IsModified());
        EXPECT_EQ(ReadFileBytes(m_path), QByteArray("\r\n[Section]\r\nk=new\r\n"));
        EXPECT_EQ(Inode(), inode);
        struct stat st = {};
        ASSERT_EQ(::stat(QFile::encodeName(m_path).constData(), &st), 0);
        // The mask drops the file type bits that st_mode also carries.
        EXPECT_EQ(st.st_mode & 0777, c.after);
        EXPECT_EQ(QDir(m_locked).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Test.ini")});
    }
}

TEST_F(SettingSaveInLockedFolderTest, FailedInPlaceWriteLeavesNoLineCut)
{
    GiveFileToUser();
    CSettingData data;
    for (int i = 0; i < 5000; ++i)
        data.SetString(SECTION, QString::number(i), QString(40, u'v'));
    // A first save to a folder open for writing gives the complete text, against which the cut-off
    // file is compared below.
    data.SetPath(m_folder / QStringLiteral("whole.ini"));
    ASSERT_TRUE(data.Save());
    const QByteArray whole = ReadFileBytes(data.GetPath());
    // The successful save cleared the modified flag, and an unmodified object would return true
    // without writing to the new path.
    data.SetModified();
    data.SetPath(m_path);
    // Carried out of the block so that the checks run with the limit lifted and the former user
    // restored.
    bool saved = true;
    {
        // Byte 100000 is exactly the end of entry 2150's line: 13 for the header, 45890 for
        // entries 0 to 999 and 1151 lines of 47. The limit falls 10 bytes further, after
        // "2151=vvvvv", so a write that merely stopped there would leave a cut line.
        CFileSizeLimit limit(100010); // not at a line end
        CUnprivilegedScope user;
        saved = data.Save();
    }
    EXPECT_FALSE(saved);
    EXPECT_TRUE(data.IsModified());
    // Where the file system reserves room within the limit, the write itself fails: then
    // the file holds whole lines of the new text only. Elsewhere the reservation fails and
    // the old text is untouched.
    const QByteArray left = ReadFileBytes(m_path);
    if (left != OLD) {
        EXPECT_EQ(data.GetErrorText(), FormatFileError(FILEERR_DISK_FULL, m_path));
        EXPECT_TRUE(left.endsWith("\r\n"));
        EXPECT_TRUE(whole.startsWith(left));
        EXPECT_LT(left.size(), whole.size());
    }
    // Whichever text was left, old or shortened, must still load as a settings file.
    CSettingData reread;
    reread.SetPath(m_path);
    EXPECT_TRUE(reread.Load()) << reread.GetErrorText().toStdString();
}

TEST_F(SettingSaveInLockedFolderTest, FileTheUserMayNotWriteIsKept)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs a file of another user, which only root can make (CI runs as root)";
    SetFileMode(0644); // root's file
    CSettingData data;
    // Both ways are closed here: the folder forbids a replacement, and the file is root's, so the
    // user can neither write it nor change its mode.
    EXPECT_FALSE(SaveAsUser(data));
    EXPECT_EQ(data.GetErrorText(), FormatFileError(FILEERR_ACCESS_DENIED, m_path));
    ExpectOldFileKept(data, m_locked, OLD);
}

} // namespace
