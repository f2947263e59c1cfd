#include "settings/settingdata.h"

#include "settings/fileerror.h"
#include "tests/settings/settingdump.h"
#include "tests/support/tempfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

const QString SECTION = QStringLiteral("Section");

class SettingSaveTest : public ::testing::Test
{
protected:
    QString Path() const { return m_folder / QStringLiteral("Test.ini"); }

    CTestFolder m_folder;
};

TEST_F(SettingSaveTest, WritesAnEmptyLineAndHeaderPerSectionWithCrLf)
{
    CSettingData data;
    data.SetPath(Path());
    data.SetString(QStringLiteral("ToPathHistory"), QStringLiteral("0"), QStringLiteral("C:\\Work\\out.zip"));
    data.SetString(QStringLiteral("Window"), QStringLiteral("Rect"), QStringLiteral("120,80,760,560"));
    data.SetString(QStringLiteral("Names"), QStringLiteral("a=b[c"), QStringLiteral("x=y[z]"));
    ASSERT_TRUE(data.Save()) << data.GetErrorText().toStdString();
    EXPECT_FALSE(data.IsModified());
    EXPECT_EQ(ReadFileBytes(Path()), QByteArray("\r\n[ToPathHistory]\r\n0=C:\\\\Work\\\\out.zip\r\n"
                                                 "\r\n[Window]\r\nRect=120,80,760,560\r\n"
                                                 "\r\n[Names]\r\na\\=b\\[c=x=y[z]\r\n"));
}

TEST_F(SettingSaveTest, EveryEscapeComesBackThroughSaveAndLoad)
{
    QString allBytes;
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
    };
    CSettingData data;
    data.SetPath(Path());
    for (const QString& section : names) {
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
    EXPECT_EQ(DumpSettings(reread), DumpSettings(data));
    EXPECT_FALSE(reread.IsModified());
}

TEST_F(SettingSaveTest, UnmodifiedObjectNeverTouchesTheFile)
{
    CSettingData fresh;
    fresh.SetPath(Path());
    EXPECT_TRUE(fresh.Save());
    EXPECT_FALSE(QFile::exists(Path()));

    // Hand-written text that Save would write differently.
    const QByteArray original = "; mine\n[S]\nk=v\n";
    m_folder.WriteFile(QStringLiteral("Test.ini"), original);
    CSettingData loaded;
    loaded.SetPath(Path());
    ASSERT_TRUE(loaded.Load());
    loaded.SetString(QStringLiteral("s"), QStringLiteral("K"), QStringLiteral("v")); // the same value
    EXPECT_FALSE(loaded.IsModified());
    EXPECT_TRUE(loaded.Save());
    EXPECT_EQ(ReadFileBytes(Path()), original);

    loaded.SetString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("V")); // values compare exactly
    EXPECT_TRUE(loaded.IsModified());
    EXPECT_TRUE(loaded.Save());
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
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(data.GetPath()).fileName()});
}

TEST_F(SettingSaveTest, CharacterTheFileCannotHoldFailsWithDiskFull)
{
    const struct
    {
        const char* what;
        QString section;
        QString entry;
        QString value;
    } cases[] = {
        {"value above U+00FF", SECTION, QStringLiteral("k"), QStringLiteral("a\u3042")},
        {"surrogate pair", SECTION, QStringLiteral("k"), QStringLiteral("\U0001F600")},
        {"entry name above U+00FF", SECTION, QStringLiteral("\u0100"), QStringLiteral("v")},
        {"section name above U+00FF", QStringLiteral("\u0100"), QStringLiteral("k"), QStringLiteral("v")},
        {"U+001A in a value would end the file", SECTION, QStringLiteral("k"), QStringLiteral("a\x1A")},
        {"U+001A in a section name", QStringLiteral("\x1A"), QStringLiteral("k"), QStringLiteral("v")},
    };
    const QByteArray old = "\r\n[Old]\r\nk=v\r\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_folder.WriteFile(QStringLiteral("Test.ini"), old);
        CSettingData data;
        data.SetPath(Path());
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
    explicit CFileSizeLimit(rlim_t bytes)
    {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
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
        CFileSizeLimit limit(100000);
        EXPECT_FALSE(data.Save());
    }
    EXPECT_EQ(data.GetErrorText(), FormatFileError(FILEERR_DISK_FULL, Path()));
    ExpectOldFileKept(data, m_folder.Path(), old);

    // The same object saves once there is room again.
    ASSERT_TRUE(data.Save()) << data.GetErrorText().toStdString();
    EXPECT_GT(ReadFileBytes(Path()).size(), 100000);
}

// Saves in a child process that may not write to the file's folder. Root would pass any
// permission check, so the child drops to the unprivileged user 65534 first. Returns the
// error text, or "saved".
QString SaveWithoutWritePermission(CSettingData& data)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return QStringLiteral("pipe failed");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        const QByteArray text = data.Save() ? QByteArray("saved") : data.GetErrorText().toUtf8();
        const bool written = ::write(pipeFds[1], text.constData(), size_t(text.size())) == text.size();
        ::_exit(written ? 0 : 3);
    }
    ::close(pipeFds[1]);
    QByteArray text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, n);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    return QString::fromUtf8(text);
}

TEST_F(SettingSaveTest, AccessDeniedKeepsTheOldFile)
{
    const QFile::Permissions readAndEnter = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                                            QFile::ReadOther | QFile::ExeOther;
    const QString folder = m_folder.MakeFolder(QStringLiteral("locked"));
    const QString path = folder + QStringLiteral("Test.ini");
    const QByteArray old = "\r\n[Old]\r\nk=v\r\n";
    m_folder.WriteFile(QStringLiteral("locked/Test.ini"), old);
    ASSERT_TRUE(QFile::setPermissions(m_folder.Path(), readAndEnter | QFile::WriteOwner));
    ASSERT_TRUE(QFile::setPermissions(folder, readAndEnter));

    CSettingData data;
    data.SetPath(path);
    data.SetString(SECTION, QStringLiteral("k"), QStringLiteral("new"));
    EXPECT_EQ(SaveWithoutWritePermission(data), FormatFileError(FILEERR_ACCESS_DENIED, path));
    ExpectOldFileKept(data, folder, old);
    QFile::setPermissions(folder, readAndEnter | QFile::WriteOwner);
}

} // namespace
