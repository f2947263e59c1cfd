/*
 * Checks the library registry's file from both sides: what saving writes, byte for byte where the
 * format matters, and what loading makes of files written by hand. The fixture supplies a
 * temporary program folder, where both operations find the file, and a host that collects
 * messages. Most tests save or write a file, load it and compare the records. Several start
 * loading from a registry that already has content, because loading must replace it even when it
 * fails. The last test covers the display name, which decides the section a record is stored in.
 */
#include "archivers/registryfile.h"

#include "resources/stringtable.h"
#include "settings/fileerror.h"
#include "settings/settingdata.h"
#include "tests/support/librecords.h"
#include "tests/support/testprogramfolder.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

class RegistryFileTest : public ::testing::Test
{
protected:
    // Every message lands in m_messages, so a test can demand silence as well as an exact text.
    RegistryFileTest() { m_host.showMessage = [this](const QString& text) { m_messages.append(text); }; }

    QString FilePath() const { return m_folder / QStringLiteral("TessoraLib.ini"); }
    void WriteRegistry(const QByteArray& bytes) { m_folder.WriteFile(QStringLiteral("TessoraLib.ini"), bytes); }

    // A registry that already holds something, to show that loading replaces it.
    CLibInfoArray PreviousRegistry() const { return {LibRecord(QStringLiteral("old"), 3, QStringLiteral("old.so"), QStringLiteral("Old"))}; }

    // Loading and saving take no path; the file is found through this folder, so it has to exist
    // before either is called.
    CTestProgramFolder m_folder;
    CLibraryHost m_host;
    QStringList m_messages;
};

TEST_F(RegistryFileTest, RecordsComeBackInOrderWithTheirValues)
{
    // The display names all differ, since equal ones would share a section. The third record
    // collects what the format has to protect: outer blanks, "=", brackets, a leading semicolon,
    // backslashes, a line break, a backslash followed by "n", and a character outside ASCII. The
    // fourth has no extension, no operation and no command lines.
    const CLibInfoArray saved = {
        LibRecord(QStringLiteral("lzh,lha"), LIBOP_EXTRACT | LIBOP_ARCHIVE, QStringLiteral("/opt/tools/Sample.so"),
                  QStringLiteral("Sample"), QStringLiteral("x %1 %2 %3"), QStringLiteral("a %1 %2 %3")),
        LibRecord(QStringLiteral("zip"), LIBOP_EXTRACT, QStringLiteral("Other.so"), QStringLiteral("Other"),
                  QStringLiteral("-x %1 %2")),
        LibRecord(QStringLiteral(" 7z , tar=x [y] "), LIBOP_ARCHIVE, QStringLiteral("C:\\Tools\\x.dll"), QString(),
                  QStringLiteral("; not a comment"), QStringLiteral("a\\b\r\nc\\n\xE9")),
        LibRecord(QString(), 0, QStringLiteral("/lib/noext"), QStringLiteral("P")),
    };
    ASSERT_TRUE(SaveRegistryFile(saved, m_host));
    EXPECT_TRUE(m_messages.isEmpty());
    // Pins down the layout: an empty line before each section, a fixed order of entries, and a
    // line even for an empty value. The third header shows that a backslash does not separate
    // folders in a display name; it stays in the name and is doubled by the escapes.
    EXPECT_TRUE(ReadFileBytes(FilePath()).startsWith("\r\n[Sample]\r\nExt=lzh,lha\r\nOperation=EA\r\n"
                                                     "Path=/opt/tools/Sample.so\r\nPrefix=Sample\r\n"
                                                     "ExtractCmdLine=x %1 %2 %3\r\nArchiveCmdLine=a %1 %2 %3\r\n"
                                                     "\r\n[Other]\r\nExt=zip\r\nOperation=E\r\nPath=Other.so\r\n"
                                                     "Prefix=Other\r\nExtractCmdLine=-x %1 %2\r\nArchiveCmdLine=\r\n"
                                                     "\r\n[C:\\\\Tools\\\\x]\r\n"));
    // Values double their backslashes in the same way as headers.
    EXPECT_TRUE(ReadFileBytes(FilePath()).contains("\r\nPath=C:\\\\Tools\\\\x.dll\r\n"));

    // Starts from other content, so a load that appended would fail the size check.
    CLibInfoArray loaded = PreviousRegistry();
    ASSERT_TRUE(LoadRegistryFile(loaded, m_host));
    EXPECT_TRUE(m_messages.isEmpty());
    ASSERT_EQ(loaded.size(), saved.size());
    for (qsizetype i = 0; i < saved.size(); ++i) {
        SCOPED_TRACE(i);
        ExpectSameRecord(loaded[i], saved[i]);
    }
}

TEST_F(RegistryFileTest, JapanesePathsRoundTripAsUtf8)
{
    const CLibInfoArray saved = {
        LibRecord(QStringLiteral("lzh,\u66F8\u5EAB"), LIBOP_EXTRACT,
                  QStringLiteral("/home/\u30E6\u30FC\u30B6\u30FC/\u30C0\u30A6\u30F3\u30ED\u30FC\u30C9/\u66F8\u5EAB.so"),
                  QStringLiteral("Shoko"), QStringLiteral("x %1 \"%2\u4F5C\u696D\" %3")),
    };
    ASSERT_TRUE(SaveRegistryFile(saved, m_host)) << m_messages.join(u'\n').toStdString();
    EXPECT_TRUE(m_messages.isEmpty());
    const QByteArray bytes = ReadFileBytes(FilePath());
    // The section name comes from the library's file name, so the two characters U+66F8 and U+5EAB
    // appear as E6 9B B8 and E5 BA AB in the header and again in the extension list.
    EXPECT_TRUE(bytes.startsWith("\r\n[\xE6\x9B\xB8\xE5\xBA\xAB]\r\nExt=lzh,\xE6\x9B\xB8\xE5\xBA\xAB\r\n")) << bytes.constData();
    EXPECT_TRUE(bytes.contains("\r\nPath=/home/\xE3\x83\xA6\xE3\x83\xBC\xE3\x82\xB6\xE3\x83\xBC/"
                               "\xE3\x83\x80\xE3\x82\xA6\xE3\x83\xB3\xE3\x83\xAD\xE3\x83\xBC\xE3\x83\x89/"
                               "\xE6\x9B\xB8\xE5\xBA\xAB.so\r\n")) << bytes.constData();

    CLibInfoArray loaded;
    ASSERT_TRUE(LoadRegistryFile(loaded, m_host));
    ASSERT_EQ(loaded.size(), 1);
    ExpectSameRecord(loaded[0], saved[0]);
}

TEST_F(RegistryFileTest, OperationBitsAreWrittenAsCapitalLetters)
{
    const struct
    {
        int32_t operation;
        QString letters;
    } cases[] = {{0, QString()}, {LIBOP_EXTRACT, QStringLiteral("E")}, {LIBOP_ARCHIVE, QStringLiteral("A")},
                 {LIBOP_EXTRACT | LIBOP_ARCHIVE, QStringLiteral("EA")}};
    CLibInfoArray registry;
    // Putting the letters into the path gives each record its own section: "lib", "libE", "libA"
    // and "libEA". With equal paths only the last record would survive.
    for (const auto& c : cases)
        registry.append(LibRecord(QStringLiteral("x"), c.operation, QStringLiteral("lib") + c.letters + QStringLiteral(".so"), QStringLiteral("p")));
    ASSERT_TRUE(SaveRegistryFile(registry, m_host));

    CSettingData file;
    file.SetPath(FilePath());
    ASSERT_TRUE(file.Load());
    for (const auto& c : cases) {
        // Preset to a text that is never written, so an empty value that was read differs from one
        // that was not. Operation 0 must still have its line, with nothing after the "=".
        QString letters = QStringLiteral("missing");
        EXPECT_TRUE(file.GetString(QStringLiteral("lib") + c.letters, QStringLiteral("Operation"), letters));
        EXPECT_EQ(letters, c.letters) << "operation " << c.operation;
    }
}

// Only capital "E" and "A" count, in any order and among other letters; "ea" gives 0. A missing
// line also gives 0 and does not cost the record.
TEST_F(RegistryFileTest, OperationLettersAreReadWhereverTheyStand)
{
    const struct
    {
        QByteArray line;
        int32_t operation;
    } cases[] = {
        {"Operation=EA", LIBOP_EXTRACT | LIBOP_ARCHIVE},
        {"Operation=AE", LIBOP_EXTRACT | LIBOP_ARCHIVE},
        {"Operation=XEA", LIBOP_EXTRACT | LIBOP_ARCHIVE},
        {"Operation=E", LIBOP_EXTRACT},
        {"Operation=xA", LIBOP_ARCHIVE},
        {"Operation=ea", 0},
        {"Operation=", 0},
        {"; no Operation line", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.constData());
        WriteRegistry("[L]\r\nExt=zip\r\n" + c.line + "\r\nPath=l.so\r\nPrefix=L\r\n");
        CLibInfoArray registry;
        ASSERT_TRUE(LoadRegistryFile(registry, m_host));
        ASSERT_EQ(registry.size(), 1);
        EXPECT_EQ(registry[0].m_nOperation, c.operation);
    }
}

TEST_F(RegistryFileTest, SectionsWithoutExtPathOrPrefixAreSkippedSilently)
{
    // What counts is whether the three lines are there, not what they hold: [EmptyValues] has them
    // all and becomes a record, while the sections lacking one of them are dropped. Of six
    // sections two remain.
    WriteRegistry("[OnlyPathAndPrefix]\r\nPath=a.so\r\nPrefix=A\r\n"
                  "[NoPath]\r\nExt=zip\r\nPrefix=B\r\n"
                  "[NoPrefix]\r\nExt=zip\r\nPath=c.so\r\n"
                  "[EmptyValues]\r\nExt=\r\nPath=\r\nPrefix=\r\nUnknown=kept nowhere\r\n"
                  "[Empty]\r\n"
                  "[Full]\r\nExt=lzh\r\nPath=d.so\r\nPrefix=D\r\nExtractCmdLine=x\r\n");
    CLibInfoArray registry = PreviousRegistry();
    ASSERT_TRUE(LoadRegistryFile(registry, m_host));
    EXPECT_TRUE(m_messages.isEmpty());
    ASSERT_EQ(registry.size(), 2);
    // The unknown entry leaves no trace, and the absent Operation line reads as 0.
    ExpectSameRecord(registry[0], LibRecord(QString(), 0, QString(), QString()));
    ExpectSameRecord(registry[1], LibRecord(QStringLiteral("lzh"), 0, QStringLiteral("d.so"), QStringLiteral("D"), QStringLiteral("x")));
}

TEST_F(RegistryFileTest, RecordsWithTheSameDisplayNameShareOneSection)
{
    const CLibInfoArray saved = {
        LibRecord(QStringLiteral("lzh"), LIBOP_EXTRACT, QStringLiteral("/a/Sample.so"), QStringLiteral("First"), QStringLiteral("x")),
        LibRecord(QStringLiteral("zip"), LIBOP_ARCHIVE, QStringLiteral("/m/Middle.so"), QStringLiteral("Middle")),
        LibRecord(QStringLiteral("cab"), LIBOP_ARCHIVE, QStringLiteral("/b/SAMPLE.SO"), QStringLiteral("Second")),
        LibRecord(QStringLiteral("new"), 0, QStringLiteral("???.DLL"), QString()),
        LibRecord(QStringLiteral("newer"), 0, QStringLiteral("???.DLL"), QString()),
    };
    ASSERT_TRUE(SaveRegistryFile(saved, m_host));
    CSettingData file;
    file.SetPath(FilePath());
    ASSERT_TRUE(file.Load());
    QStringList sections;
    file.GetSectionNames(sections);
    // A shared section keeps the spelling and the place of the record that created it, although
    // its values come from a later one.
    EXPECT_EQ(sections, (QStringList{QStringLiteral("Sample"), QStringLiteral("Middle"), QStringLiteral("???")}));

    CLibInfoArray loaded;
    ASSERT_TRUE(LoadRegistryFile(loaded, m_host));
    ASSERT_EQ(loaded.size(), 3);
    // The later record's values, with an empty extraction template, at the earlier one's place.
    ExpectSameRecord(loaded[0], saved[2]);
    ExpectSameRecord(loaded[1], saved[1]);
    // The paths are equal here, so the extension "newer" is what tells the last record from the
    // one before it.
    ExpectSameRecord(loaded[2], saved[4]);
}

TEST_F(RegistryFileTest, EmptyRegistryIsAnEmptyFile)
{
    // An existing section shows that saving replaces the file and does not merge with it.
    WriteRegistry("\r\n[Old]\r\nExt=zip\r\nPath=o.so\r\nPrefix=O\r\n");
    ASSERT_TRUE(SaveRegistryFile(CLibInfoArray(), m_host));
    ASSERT_TRUE(QFile::exists(FilePath()));
    EXPECT_EQ(ReadFileBytes(FilePath()), QByteArray());
    CLibInfoArray registry = PreviousRegistry();
    EXPECT_TRUE(LoadRegistryFile(registry, m_host));
    EXPECT_TRUE(registry.isEmpty());
    EXPECT_TRUE(m_messages.isEmpty());
}

TEST_F(RegistryFileTest, MissingFileGivesAnEmptyRegistryWithoutMessage)
{
    CLibInfoArray registry = PreviousRegistry();
    EXPECT_TRUE(LoadRegistryFile(registry, m_host));
    EXPECT_TRUE(registry.isEmpty());
    EXPECT_TRUE(m_messages.isEmpty());
    // Loading must not create the file it did not find.
    EXPECT_FALSE(QFile::exists(FilePath()));
}

TEST_F(RegistryFileTest, MalformedFileAddsNoRecordAndShowsTheFormatError)
{
    // The second header lacks its closing bracket. The first section is complete, yet it must not
    // give a record either.
    WriteRegistry("\r\n[First]\r\nExt=zip\r\nPath=f.so\r\nPrefix=F\r\n\r\n[Second\r\nExt=lzh\r\n");
    CLibInfoArray registry = PreviousRegistry();
    EXPECT_FALSE(LoadRegistryFile(registry, m_host));
    // Unlike the state file's reader, a failed load does not leave the previous content in place:
    // the registry ends up empty.
    EXPECT_TRUE(registry.isEmpty());
    // The message names the file and quotes the offending line, so the user can find it.
    EXPECT_EQ(m_messages, QStringList{LoadResString(IDS_SETTING_FORMAT_ERROR) + QStringLiteral("\nFile: ") + FilePath() +
                                      QStringLiteral("\nData: [Second")});
}

TEST_F(RegistryFileTest, UnreadableFileShowsTheFileError)
{
    // A folder in the file's place cannot be read by anyone, whereas withdrawn permissions would
    // not stop a test run as root.
    m_folder.MakeFolder(QStringLiteral("TessoraLib.ini"));
    CLibInfoArray registry = PreviousRegistry();
    EXPECT_FALSE(LoadRegistryFile(registry, m_host));
    EXPECT_TRUE(registry.isEmpty());
    EXPECT_EQ(m_messages, QStringList{LoadResString(IDS_SETTING_NOT_A_FILE) + QStringLiteral("\nFile: ") + FilePath()});
}

TEST_F(RegistryFileTest, FailedSaveShowsTheFileErrorAndKeepsTheOldFile)
{
    const QByteArray old = "\r\n[Old]\r\nExt=zip\r\nPath=o.so\r\nPrefix=O\r\n";
    WriteRegistry(old);
    // The second path holds U+001A, which the settings format refuses to write. The record before
    // it is valid, so the test also shows that no partial file replaces the old one.
    const CLibInfoArray registry = {
        LibRecord(QStringLiteral("zip"), LIBOP_EXTRACT, QStringLiteral("ok.so"), QStringLiteral("Ok")),
        LibRecord(QStringLiteral("lzh"), LIBOP_EXTRACT, QStringLiteral("/\x1A/eof.so"), QStringLiteral("Eof")),
    };
    EXPECT_FALSE(SaveRegistryFile(registry, m_host));
    // The refused text is reported with the same code as a full disk.
    EXPECT_EQ(m_messages, QStringList{FormatFileError(FILEERR_DISK_FULL, FilePath())});
    EXPECT_EQ(ReadFileBytes(FilePath()), old);
}

TEST(LibraryDisplayNameTest, IsTheFileNameWithoutItsLastExtension)
{
    EXPECT_EQ(GetLibraryDisplayName(QStringLiteral("/opt/tools/Sample.so")), QStringLiteral("Sample"));
    EXPECT_EQ(GetLibraryDisplayName(QStringLiteral("???.DLL")), QStringLiteral("???"));
    // Only the last dot counts, so a version number is removed and ".so" stays.
    EXPECT_EQ(GetLibraryDisplayName(QStringLiteral("/lib/libx.so.1")), QStringLiteral("libx.so"));
    // The folder is cut off first; otherwise the dot in "lib.d" would be taken for the start of
    // the extension.
    EXPECT_EQ(GetLibraryDisplayName(QStringLiteral("/lib.d/noext")), QStringLiteral("noext"));
    // The only dot is the first character, so the whole name counts as extension and nothing is
    // left.
    EXPECT_EQ(GetLibraryDisplayName(QStringLiteral("/lib/.hidden")), QString());
    EXPECT_EQ(GetLibraryDisplayName(QString()), QString());
}

} // namespace
