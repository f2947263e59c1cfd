/*
 * Feeds CSettingData::Load with files built byte by byte and checks the result through
 * DumpSettings, the flags and the error text. Tables cover the line syntax, malformed lines, the
 * decoding of bytes, and paths that cannot be read as a settings file. Random input is also saved
 * and loaded again, to show that Save and Load agree. Very long and very numerous lines come last.
 */
#include "settings/settingdata.h"

#include "platform/files.h"
#include "resources/stringtable.h"
#include "settings/fileerror.h"
#include "tests/settings/settingdump.h"
#include "tests/support/tempfolder.h"

#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

// gtest builds a new fixture for each test, so tests do not see each other's files. Cases looped
// over inside one test do share the folder and overwrite the same Test.ini, which is why each case
// uses a fresh CSettingData: a loaded object would not read the file again.
class SettingLoadTest : public ::testing::Test
{
protected:
    // Loads `bytes` from a file in the test folder into `data`.
    bool LoadBytes(CSettingData& data, const QByteArray& bytes)
    {
        data.SetPath(m_folder.WriteFile(QStringLiteral("Test.ini"), bytes));
        return data.Load();
    }

    // The text Load leaves for a malformed line: the message, the path and the line itself. It
    // fits only files written by LoadBytes, as the file name is fixed.
    QString ErrorText(int messageId, const QString& line) const
    {
        return LoadResString(messageId) + QStringLiteral("\nFile: ") + m_folder / QStringLiteral("Test.ini") +
               QStringLiteral("\nData: ") + line;
    }

    CTestFolder m_folder;
};

// One file that Load must accept, with the content expected from it.
struct LoadCase
{
    const char* what;
    QByteArray file;
    std::string content; // DumpSettings of the loaded object
    // True only where loading merged a repeated name, so that the object differs from its file.
    bool modified = false;
};

TEST_F(SettingLoadTest, ReadsEveryKindOfLine)
{
    // In the escape case "\=" in an entry name is a literal "=", while the "=" after "\\"
    // separates, because that backslash is itself escaped: the name is k=x[y\. Section names and
    // values decode "\\", "\r" and "\n" but keep "\=" with its backslash. In the merge case [a]
    // goes back to [A]: x=2 replaces the value of X, Z is appended, and [b] stays second. The NUL
    // case passes the length 13, as the literal would otherwise end at its first NUL.
    const LoadCase cases[] = {
        {"empty file", "", ""},
        {"only comments and empty lines", "; top\r\n\r\n;x=1\r\n\r\n", ""},
        {"comment inside a section, only in the first column", "[s]\r\n;c=1\r\n ;d=2\r\n",
         "[s] \\x{0020};d=2\n"},
        {"spaces around the separator belong to name and value", "[s]\r\nname = value\r\n",
         "[s] name\\x{0020}=\\x{0020}value\n"},
        {"separator at the end gives an empty value", "[s]\r\nk=\r\n", "[s] k=\n"},
        {"later = signs belong to the value", "[s]\r\nk=a=b\r\n", "[s] k=a\\x{003D}b\n"},
        {"[] names a section with an empty name", "[]\r\nk=v\r\n", "[] k=v\n"},
        {"section without entries", "[a]\r\n[b]\r\nk=v\r\n", "[a]\n[b] k=v\n"},
        {"LF alone ends a line", "[s]\nk=v\nl=w", "[s] k=v l=w\n"},
        {"a CR not before LF stays", "[s]\r\nk=a\rb\r\nl=c\r", "[s] k=a\\x{000D}b l=c\\x{000D}\n"},
        {"escapes in every place",
         "[a\\\\b\\rc\\nd\\=]\r\nk\\=x\\[y\\\\=v\\=\\[\\\\\\n\r\n",
         "[a\\x{005C}b\\x{000D}c\\x{000A}d\\x{005C}\\x{003D}] "
         "k\\x{003D}x\\x{005B}y\\x{005C}=v\\x{005C}\\x{003D}\\x{005C}\\x{005B}\\x{005C}\\x{000A}\n"},
        {"bytes are characters of the same code", "[\xE9]\r\n\xFF=\x80\r\n", "[\\x{00E9}] \\x{00FF}=\\x{0080}\n"},
        {"NUL bytes are ordinary characters", QByteArray("[a\0b]\r\nk\0=\0\r\n", 13),
         "[a\\x{0000}b] k\\x{0000}=\\x{0000}\n"},
        {"0x1A ends the file", "[s]\r\nk=va\x1Alue\r\n[broken\r\n", "[s] k=va\n"},
        {"a line ends at 0x1A", "[s]\r\nk=v\r\n[t]\x1A]", "[s] k=v\n[t]\n"},
        {"repeated headers merge under the ASCII case rule", "[A]\r\nX=1\r\nY=0\r\n[b]\r\n[a]\r\nx=2\r\nZ=3\r\n",
         "[A] X=2 Y=0 Z=3\n[b]\n", true},
        {"non-ASCII letters are not folded", "[\xC4]\r\n[\xE4]\r\n", "[\\x{00C4}]\n[\\x{00E4}]\n"},
        {"a repeated entry merges and marks modified", "[s]\r\nk=1\r\nK=2\r\n", "[s] k=2\n", true},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.what);
        CSettingData data;
        ASSERT_TRUE(LoadBytes(data, c.file)) << data.GetErrorText().toStdString();
        EXPECT_TRUE(data.IsLoaded());
        EXPECT_EQ(DumpSettings(data), c.content);
        EXPECT_EQ(data.IsModified(), c.modified);
    }
}

// One file that Load must reject, with the message expected and the content left in the object.
struct BadLineCase
{
    const char* what;
    QByteArray file;
    int messageId;
    QString line; // the Data part of the error text
    std::string readBefore;
};

TEST_F(SettingLoadTest, MalformedLinesFailWithTheMessageFileAndLine)
{
    // A line starting with "[" must end with "]", or it is a format error. Other lines are
    // entries: above the first header they give IDS_SETTING_NO_KEY, whatever their form, and below
    // it a format error if they lack a name or an unescaped "=". So " [abc]" gives either message,
    // depending on its place. A byte-order mark decodes to U+FEFF, which makes even "[s]" behind
    // it an entry line.
    const BadLineCase cases[] = {
        {"header followed by a space", "[abc] \r\n", IDS_SETTING_FORMAT_ERROR, QStringLiteral("[abc] "), ""},
        {"a lone [", "[s]\r\nk=v\r\n[\r\n", IDS_SETTING_FORMAT_ERROR, QStringLiteral("["), "[s] k=v\n"},
        {"0x1A cuts a header before its ]", "[s]\r\n[t\x1A]\r\n", IDS_SETTING_FORMAT_ERROR, QStringLiteral("[t"), "[s]\n"},
        {"header without ] in a later section", "[s]\r\nk=v\r\n[t\r\nl=w\r\n", IDS_SETTING_FORMAT_ERROR,
         QStringLiteral("[t"), "[s] k=v\n"},
        {"header preceded by a space, before every header", " [abc]\r\n", IDS_SETTING_NO_KEY, QStringLiteral(" [abc]"), ""},
        {"header preceded by a space, after a header", "[s]\r\n [abc]\r\n", IDS_SETTING_FORMAT_ERROR,
         QStringLiteral(" [abc]"), "[s]\n"},
        {"entry above every header", "k=v\r\n[s]\r\n", IDS_SETTING_NO_KEY, QStringLiteral("k=v"), ""},
        {"separator as first character", "[s]\r\n=v\r\n", IDS_SETTING_FORMAT_ERROR, QStringLiteral("=v"), "[s]\n"},
        {"no separator", "[s]\r\nnovalue\r\n", IDS_SETTING_FORMAT_ERROR, QStringLiteral("novalue"), "[s]\n"},
        {"only an escaped separator", "[s]\r\nk\\=v\r\n", IDS_SETTING_FORMAT_ERROR, QStringLiteral("k\\=v"), "[s]\n"},
        {"data is the line as read, before decoding", "[s]\r\na\\\\b\\n\r\n", IDS_SETTING_FORMAT_ERROR,
         QStringLiteral("a\\\\b\\n"), "[s]\n"},
        {"UTF-8 byte-order mark is a line of its own", "\xEF\xBB\xBF\r\n[s]\r\n", IDS_SETTING_NO_KEY,
         QStringLiteral("\uFEFF"), ""},
        {"byte-order mark before a header", "\xEF\xBB\xBF[s]\r\n", IDS_SETTING_NO_KEY, QStringLiteral("\uFEFF[s]"), ""},
    };
    for (const BadLineCase& c : cases) {
        SCOPED_TRACE(c.what);
        CSettingData data;
        EXPECT_FALSE(LoadBytes(data, c.file));
        EXPECT_EQ(data.GetErrorText(), ErrorText(c.messageId, c.line));
        EXPECT_FALSE(data.IsLoaded());
        // What was read before the failing line stays.
        EXPECT_EQ(DumpSettings(data), c.readBefore);
    }
}

TEST_F(SettingLoadTest, BytesReadAsUtf8AndOtherwiseAsTheCharacterOfTheirValue)
{
    // A file of one byte per character: every byte from 0x01 to 0xFF in order, but for the
    // two that end a line or the file. From 0x80 up, no two bytes in ascending order make
    // a UTF-8 sequence, so each reads as the character of its value, as it always did.
    QByteArray oneByteFile;
    QString oneByteText;
    for (int b = 0x01; b <= 0xFF; ++b) {
        // Left out because the value would end there. CR can stay, as the byte after it is 0x0E
        // and not LF, and so can the backslash: the "]" that follows it forms no escape.
        if (b == '\n' || b == 0x1A)
            continue;
        oneByteFile += char(b);
        oneByteText += QChar(b);
    }
    // A sequence that is not valid UTF-8 falls back byte by byte, without spoiling what follows.
    // In E3 81 E3 81 82 the third byte cannot continue the first two, so these read as U+00E3 and
    // U+0081, and the rest decodes to U+3042. The literal "a\x80" "b" is split because the b would
    // otherwise count as a digit of the hex escape.
    const struct
    {
        const char* what;
        QByteArray bytes;
        QString value;
    } cases[] = {
        {"every byte of a one-byte file", oneByteFile, oneByteText},
        {"Japanese", "/home/\xE3\x83\xA6\xE3\x83\xBC\xE3\x82\xB6\xE3\x83\xBC", QStringLiteral("/home/\u30E6\u30FC\u30B6\u30FC")},
        {"two-byte sequence", "caf\xC3\xA9", QStringLiteral("caf\u00E9")},
        {"four-byte sequence", "\xF0\x9F\x98\x80", QStringLiteral("\U0001F600")},
        {"last characters of each length", "\x7F\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF",
         QStringLiteral("\u007F\u07FF\uFFFF\U0010FFFF")},
        {"lone continuation byte", "a\x80" "b", QStringLiteral("a\u0080b")},
        {"overlong forms", "\xC0\x80\xC1\xBF\xE0\x80\x80\xF0\x8F\xBF\xBF",
         QStringLiteral("\u00C0\u0080\u00C1\u00BF\u00E0\u0080\u0080\u00F0\u008F\u00BF\u00BF")},
        {"surrogate code points", "\xED\xA0\x80", QStringLiteral("\u00ED\u00A0\u0080")},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80\xF5\x80", QStringLiteral("\u00F4\u0090\u0080\u0080\u00F5\u0080")},
        {"sequence cut short, then a whole one", "\xE3\x81\xE3\x81\x82", QStringLiteral("\u00E3\u0081\u3042")},
        {"sequence cut by the line end", "\xE3\x81", QStringLiteral("\u00E3\u0081")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CSettingData data;
        ASSERT_TRUE(LoadBytes(data, "[s]\r\nk=" + c.bytes + "\r\n")) << data.GetErrorText().toStdString();
        QString value;
        ASSERT_TRUE(data.GetString(QStringLiteral("s"), QStringLiteral("k"), value));
        // Compared in escaped form so that a mismatch prints as readable ASCII.
        EXPECT_EQ(ShowSettingText(value), ShowSettingText(c.value));
    }
    // Names are read the same way.
    CSettingData data;
    ASSERT_TRUE(LoadBytes(data, "[\xE6\x97\xA5\xE6\x9C\xAC]\r\n\xE5\x90\x8D\xE5\x89\x8D=v\r\n"));
    EXPECT_EQ(DumpSettings(data), "[\\x{65E5}\\x{672C}] \\x{540D}\\x{524D}=v\n");
}

TEST_F(SettingLoadTest, MissingFileLoadsEmptyAndLoadRunsOnce)
{
    CSettingData data;
    // The failed load leaves an error text and an object that is not loaded, so the next Load does
    // try the file again.
    ASSERT_FALSE(LoadBytes(data, "[broken\r\n"));
    const QString failure = data.GetErrorText();
    ASSERT_TRUE(QFile::remove(data.GetPath()));

    data.SetString(QStringLiteral("kept"), QStringLiteral("k"), QStringLiteral("v"));
    // A missing file counts as success. It leaves the content set by hand in place, and the old
    // error text too, so callers must go by the return value and not by whether there is a text.
    EXPECT_TRUE(data.Load());
    EXPECT_TRUE(data.IsLoaded());
    EXPECT_EQ(data.GetErrorText(), failure);
    EXPECT_EQ(DumpSettings(data), "[kept] k=v\n");

    // Once loaded, a file that appears later is not read.
    m_folder.WriteFile(QStringLiteral("Test.ini"), "[new]\r\nk=v\r\n");
    EXPECT_TRUE(data.Load());
    EXPECT_EQ(DumpSettings(data), "[kept] k=v\n");
}

TEST_F(SettingLoadTest, UnreadableFileGivesTheFileErrorText)
{
    const QString folder = m_folder.MakeFolder(QStringLiteral("folder.ini")).chopped(1);
    // A regular file used as a folder in the first case, where opening fails with ENOTDIR, one of
    // the errno values that map to FILEERR_BAD_PATH.
    const QString file = m_folder.WriteFile(QStringLiteral("plain"), "x");
    const QString fifo = m_folder.MakeFifo(QStringLiteral("fifo.ini"));
    // Sparse: it takes no room on the disk.
    const QString huge = m_folder.WriteFile(QStringLiteral("huge.ini"), "[s]\r\n");
    // One byte more than the limit of 64 * 1024 * 1024 bytes.
    ASSERT_TRUE(QFile::resize(huge, 64 * 1024 * 1024 + 1));
    const auto withFile = [](const QString& message, const QString& path) {
        return message + QStringLiteral("\nFile: ") + path;
    };
    const QString notAFile = LoadResString(IDS_SETTING_NOT_A_FILE);
    // The first case expects the bare text of FormatFileError, which already holds the path. The
    // others expect a message from the string table with a File line added. None has a Data line,
    // since no line was read.
    const struct
    {
        const char* what;
        QString path;
        QString error;
    } cases[] = {
        {"a path under a regular file", file + QStringLiteral("/Test.ini"), FormatFileError(FILEERR_BAD_PATH, file + QStringLiteral("/Test.ini"))},
        {"a folder", folder, withFile(notAFile, folder)},
        // Neither may block or be read without end.
        {"a FIFO without a writer", fifo, withFile(notAFile, fifo)},
        {"a device of endless bytes", QStringLiteral("/dev/zero"), withFile(notAFile, QStringLiteral("/dev/zero"))},
        {"a file beyond 64 MB", huge, withFile(FormatResString(IDS_SETTING_TOO_LARGE, {64}), huge)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CSettingData data;
        data.SetPath(c.path);
        EXPECT_FALSE(data.Load());
        EXPECT_FALSE(data.IsLoaded());
        EXPECT_EQ(data.GetErrorText(), c.error);
    }
}

TEST_F(SettingLoadTest, FilesThatSayTheyAreEmptyAreReadToTheirEnd)
{
    // /proc files report the size 0 and still hold text: this one the test's own command
    // line, which reads as a line above every header.
    CSettingData data;
    data.SetPath(QStringLiteral("/proc/self/cmdline"));
    // The command line starts with the program's name and not with a header, so Load fails with
    // IDS_SETTING_NO_KEY. Had the reported size been believed, the file would have loaded as empty
    // and returned true.
    EXPECT_FALSE(data.Load());
    // Only the start is compared, because the rest holds the command line, which differs from run
    // to run.
    EXPECT_TRUE(data.GetErrorText().startsWith(LoadResString(IDS_SETTING_NO_KEY) + u'\n')) << data.GetErrorText().toStdString();
}

// Whatever Load accepts, Save writes so that Load reads the same content again.
void ExpectSavedCopyReadsBack(CSettingData& loaded, const QString& copyPath)
{
    loaded.SetPath(copyPath);
    // Load sets the flag only when it merged names. Setting it here puts every object in the same
    // state before Save.
    loaded.SetModified();
    // A failed ASSERT leaves only this helper, so the caller's loop goes on with its next round.
    ASSERT_TRUE(loaded.Save()) << loaded.GetErrorText().toStdString();
    CSettingData reread;
    reread.SetPath(copyPath);
    ASSERT_TRUE(reread.Load()) << reread.GetErrorText().toStdString();
    // The contents are compared, not the bytes: comments and merged duplicates of the first file
    // are not part of the object.
    EXPECT_EQ(DumpSettings(reread), DumpSettings(loaded));
}

TEST_F(SettingLoadTest, RandomBytesLoadOrFailWithAFormatMessage)
{
    // The fixed seed gives the same files in every run, so a failure can be repeated and the
    // counts checked at the end do not vary.
    QRandomGenerator random(7);
    int loaded = 0;
    for (int round = 0; round < 200; ++round) {
        QByteArray bytes(random.bounded(1, 4096), '\0');
        // Mostly text-like bytes, so that many files get past their first line.
        const char pool[] = "[]=\\;\r\n\r\nab \x1A\xEF\xFF";
        // A quarter of the bytes are arbitrary and the rest come from the pool. The 1 taken off
        // its size keeps the terminating NUL out of the choice.
        for (char& b : bytes)
            b = random.bounded(4) == 0 ? char(random.bounded(256)) : pool[random.bounded(int(sizeof pool) - 1)];
        // With a header in front, entry lines are reached in half of the rounds. Without one, most
        // random files would stop at their first line.
        if (round % 2 == 0)
            bytes.prepend("[start]\r\n");
        CSettingData data;
        if (LoadBytes(data, bytes)) {
            ++loaded;
            ExpectSavedCopyReadsBack(data, m_folder / QStringLiteral("Copy.ini"));
        } else {
            // Random content may fail only for its syntax, so any other message is an error here.
            // The line break in the comparison makes sure the message is complete and the File
            // line follows.
            const QString text = data.GetErrorText();
            EXPECT_TRUE(text.startsWith(LoadResString(IDS_SETTING_FORMAT_ERROR) + u'\n') ||
                        text.startsWith(LoadResString(IDS_SETTING_NO_KEY) + u'\n'))
                << ShowSettingText(text);
        }
    }
    // The generator must give both outcomes, or half of this test checks nothing.
    EXPECT_GT(loaded, 10);
    EXPECT_LT(loaded, 190);
}

TEST_F(SettingLoadTest, HugeLinesAndManyLinesLoad)
{
    // 1048576 letters, used first as a value and then as a line without a separator.
    const QByteArray megabyte(1 << 20, 'x');
    {
        CSettingData data;
        ASSERT_TRUE(LoadBytes(data, "[s]\r\nk=" + megabyte + "\r\n"));
        QString value;
        ASSERT_TRUE(data.GetString(QStringLiteral("s"), QStringLiteral("k"), value));
        EXPECT_EQ(value.size(), megabyte.size());
    }
    {
        CSettingData data;
        ASSERT_FALSE(LoadBytes(data, "[s]\r\n" + megabyte));
        // The error text carries the whole line, however long, and does not shorten it.
        EXPECT_EQ(data.GetErrorText(), ErrorText(IDS_SETTING_FORMAT_ERROR, QString::fromLatin1(megabyte)));
    }
    // A million distinct entries, then a million distinct sections: lookups while loading
    // must not grow with the number already read.
    constexpr int MANY = 1000000;
    // Entries end in CR LF and sections in LF alone, so both line ends are read in bulk. No time
    // is measured: comparing each new name with all earlier ones would take about 500 billion
    // comparisons, which shows as a test that hardly ends.
    QByteArray entries = "[s]\r\n";
    QByteArray sections;
    for (int i = 0; i < MANY; ++i) {
        entries += "k" + QByteArray::number(i) + "=v\r\n";
        sections += "[" + QByteArray::number(i) + "]\n";
    }
    {
        CSettingData data;
        ASSERT_TRUE(LoadBytes(data, entries));
        ASSERT_EQ(data.GetSectionCount(), 1);
        EXPECT_EQ(data.GetSection(0).GetPairCount(), MANY);
        // The pairs keep the order of the file, so the last index holds the last name written.
        EXPECT_EQ(data.GetSection(0).GetPair(MANY - 1).m_strName, QStringLiteral("k999999"));
    }
    {
        CSettingData data;
        ASSERT_TRUE(LoadBytes(data, sections));
        EXPECT_EQ(data.GetSectionCount(), MANY);
        // Section i is named after i, so the index found must equal the number in the name.
        EXPECT_EQ(data.FindSection(QStringLiteral("123456")), 123456);
    }
}

} // namespace
