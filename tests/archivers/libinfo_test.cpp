/*
 * Tests how a registry of archiver libraries is searched and how its libraries are loaded, called
 * and unloaded, using real shared libraries built for the tests. Most tests fill the fixture's
 * registry with records, look one up by extension and operation, and then check which record came
 * back, whether its m_pArcLib is set and which messages were shown. The remaining ones cover the
 * splitting of extension lists and the wording of system errors. Since loaded libraries belong to
 * the whole process, each registry test ends by clearing its registry.
 */
#include "archivers/arclib.h"
#include "archivers/libinfo.h"

#include "platform/paths.h"
#include "tests/support/libraryfiles.h"
#include "tests/support/librecords.h"
#include "tests/support/systemtextlanguage.h"
#include "tests/support/tempfolder.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// The defaults name a library that loads, so a test spells out path and prefix only when they
// matter.
CLibInfo Record(const QString& ext, int32_t operation, const QString& path = QStringLiteral(TESSORA_SCRIPTARC),
                const QString& prefix = QStringLiteral("ScriptArc"))
{
    return LibRecord(ext, operation, path, prefix);
}

// Records what the registry operations show the user.
struct CMessages
{
    QStringList shown;
    CLibraryHost Host()
    {
        // The callback holds a pointer to this object, so a host must not outlive it. Hosts made
        // by separate calls append to the same list.
        return CLibraryHost{nullptr, [this](const QString& text) { shown.append(text); }};
    }
};

class Registry : public ::testing::Test
{
protected:
    // Dropping the records alone would not unload their libraries, and one left mapped would upset
    // the IsMapped checks of another test.
    void TearDown() override { ClearLibraries(registry); }
    CLibInfoArray registry;
    CMessages messages;
};

} // namespace

// Of several spellings the first is kept: "ZIP,zip,Zip" leaves "ZIP". Case is folded for ASCII
// letters only, so the two umlauts stay separate entries.
TEST(SplitExtensionList, TrimsSkipsEmptiesAndAsciiCaseDuplicates)
{
    struct Case { const char* list; QStringList expected; };
    const Case cases[] = {
        {"lzh,lha", {QStringLiteral("lzh"), QStringLiteral("lha")}},
        {" lzh , lha ", {QStringLiteral("lzh"), QStringLiteral("lha")}},
        {",,zip,, ,7z,", {QStringLiteral("zip"), QStringLiteral("7z")}},
        {"ZIP,zip,Zip", {QStringLiteral("ZIP")}},
        {"Ä,ä", {QStringLiteral("Ä"), QStringLiteral("ä")}},
        {"", {}},
        {" , ", {}},
    };
    for (const Case& c : cases) {
        QStringList entries;
        SplitExtensionList(QString::fromUtf8(c.list), entries);
        EXPECT_EQ(entries, c.expected) << c.list;
    }
}

// Entries already present count for the duplicate check: "ZIP" is dropped because of the earlier
// "zip", while the others go to the end.
TEST(SplitExtensionList, AppendsToWhatTheListAlreadyHolds)
{
    QStringList entries{QStringLiteral("zip")};
    SplitExtensionList(QStringLiteral("7z, ZIP, tar"), entries);
    EXPECT_EQ(entries, (QStringList{QStringLiteral("zip"), QStringLiteral("7z"), QStringLiteral("tar")}));
}

TEST_F(Registry, LookupMatchesListEntriesByAsciiCaseOnly)
{
    // The spaces around the first record's entries must not prevent a match. The second record's
    // entries are compared whole, so "gz" does not match "tar.gz".
    registry = {Record(QStringLiteral(" lzh , zip "), LIBOP_EXTRACT), Record(QStringLiteral("Ä,.rar,*.cab,tar.gz"), LIBOP_EXTRACT)};
    struct Case { const char16_t* ext; int record; };
    const Case cases[] = {
        {u"ZIP", 0}, {u"zip", 0}, {u"Lzh", 0},
        {u"Ä", 1}, {u"ä", -1},                       // non-ASCII letters must match exactly
        {u"rar", -1}, {u"cab", -1}, {u"gz", -1},     // entries with dots or wildcards never match
        {u"", -1}, {u"zi", -1},
    };
    for (const Case& c : cases) {
        const QString ext = QString::fromUtf16(c.ext);
        const CLibInfo* found = FindLibrary(registry, ext, LIBOP_EXTRACT, messages.Host());
        // A hit points into the registry's own array, so its distance from the start is the
        // record's index; -1 stands for no hit.
        EXPECT_EQ(found ? int(found - registry.constData()) : -1, c.record) << ext.toStdString();
    }
    EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_F(Registry, OperationBitsDecideAndTheFirstRecordWins)
{
    // Records 0 to 3 all match "zip" and differ only in their bits. Archiving passes over 0 and
    // stops at 1; extraction passes over 0 and 1 and stops at 2, before 3.
    registry = {
        Record(QStringLiteral("zip"), 0),
        Record(QStringLiteral("zip"), LIBOP_ARCHIVE),
        Record(QStringLiteral("zip"), LIBOP_EXTRACT | LIBOP_ARCHIVE),
        Record(QStringLiteral("zip"), LIBOP_EXTRACT),
    };
    EXPECT_EQ(FindLibrary(registry, QStringLiteral("zip"), LIBOP_ARCHIVE, messages.Host()), &registry[1]);
    EXPECT_EQ(FindLibrary(registry, QStringLiteral("zip"), LIBOP_EXTRACT, messages.Host()), &registry[2]);
    // The lookup also binds the record it returns, while a record it passed over stays unloaded.
    ASSERT_NE(registry[1].m_pArcLib, nullptr);
    EXPECT_EQ(registry[0].m_pArcLib, nullptr);
}

TEST_F(Registry, BindingFailuresShowTheirMessageOnEveryLookup)
{
    // The folder is new, so the library named in it cannot exist.
    CTestFolder folder;
    const QString missing = folder / QStringLiteral("libmissing.so");
    struct Case { QString path; QString prefix; QString messageStart; };
    const Case cases[] = {
        {missing, QStringLiteral("X"), missing + QStringLiteral(" をロードできませんでした。\r\n")},
        {QStringLiteral(TESSORA_NOT_A_LIBRARY), QStringLiteral("X"),
         QStringLiteral(TESSORA_NOT_A_LIBRARY " をロードできませんでした。\r\n")},
        {QStringLiteral(TESSORA_NOVERSIONARC), QStringLiteral("NoVer"),
         QStringLiteral(TESSORA_NOVERSIONARC " の初期化に失敗しました。\r\n")},
        {QStringLiteral(TESSORA_SCRIPTARC), QStringLiteral("scriptarc"), // symbol names are exact
         QStringLiteral(TESSORA_SCRIPTARC " の初期化に失敗しました。\r\n")},
        // Loaded as configured: neither the program folder nor the program itself.
        {QString(), QStringLiteral("ScriptArc"), QStringLiteral(" をロードできませんでした。\r\n") + GetSystemErrorText(ENOENT)},
    };
    for (const Case& c : cases) {
        // Clearing comes before the new assignment because replacing records does not release what
        // they have loaded.
        ClearLibraries(registry);
        messages.shown.clear();
        registry = {Record(QStringLiteral("zip"), LIBOP_EXTRACT, c.path, c.prefix),
                    Record(QStringLiteral("zip"), LIBOP_EXTRACT)};
        // The second round shows that a failure is not remembered: the library is tried again and
        // the message appears again.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const CLibInfo* found = FindLibrary(registry, QStringLiteral("zip"), LIBOP_EXTRACT, messages.Host());
            // The failing first record is returned; the lookup does not fall through.
            EXPECT_EQ(found, &registry[0]);
            EXPECT_EQ(found->m_pArcLib, nullptr);
        }
        ASSERT_EQ(messages.shown.size(), 2) << c.path.toStdString();
        // Only the start is compared, as the reason after it comes from the system and can vary.
        EXPECT_TRUE(messages.shown[0].startsWith(c.messageStart)) << messages.shown[0].toStdString();
        // The reason ends with the code in parentheses.
        EXPECT_TRUE(messages.shown[0].endsWith(u')')) << messages.shown[0].toStdString();
        // The second record names a working library for the same extension, so a null pointer here
        // proves that it was never tried.
        EXPECT_EQ(registry[1].m_pArcLib, nullptr);
    }
}

TEST_F(Registry, BareNameIsFoundInTheProgramFolderFirst)
{
    const QFileInfo library(QStringLiteral(TESSORA_SCRIPTARC));
    platform::SetProgramFolderForTesting(library.absolutePath());
    registry = {Record(QStringLiteral("zip"), LIBOP_ARCHIVE, library.fileName())};
    const CLibInfo* found = FindLibrary(registry, QStringLiteral("zip"), LIBOP_ARCHIVE, messages.Host());
    // Reset before the first assertion: a failing ASSERT leaves the function at once, and the
    // changed folder would stay in force for later tests.
    platform::SetProgramFolderForTesting(QString());
    ASSERT_NE(found->m_pArcLib, nullptr);
    QString modulePath;
    EXPECT_EQ(found->m_pArcLib->ModulePath(modulePath), 0);
    EXPECT_EQ(modulePath, library.canonicalFilePath());
    EXPECT_EQ(found->m_pArcLib->QueryVersion(), 123);
}

TEST_F(Registry, CopiesShareTheLibraryAndOnlyClearingUnloadsIt)
{
    registry = {Record(QStringLiteral("zip"), LIBOP_ARCHIVE)};
    CLibInfo* bound = BindLibrary(registry, 0, messages.Host());
    ASSERT_NE(bound->m_pArcLib, nullptr);
    EXPECT_EQ(BindLibrary(registry, 0, messages.Host())->m_pArcLib, bound->m_pArcLib); // bound once
    {
        // The copy carries the same pointer, and its destruction at the end of the block must
        // leave the library loaded.
        const CLibInfo copy = registry[0];
        EXPECT_EQ(copy.m_pArcLib, registry[0].m_pArcLib);
    }
    EXPECT_TRUE(IsMapped(QStringLiteral(TESSORA_SCRIPTARC)));
    char output[ARCHIVER_OUTPUT_SIZE];
    // Being mapped is not enough; the library must still answer a call through the original
    // record.
    EXPECT_EQ(registry[0].m_pArcLib->Command(QStringLiteral("say=still-loaded none"), output), 0);
    EXPECT_STREQ(output, "still-loaded");

    ClearLibraries(registry);
    EXPECT_TRUE(registry.isEmpty());
    EXPECT_FALSE(IsMapped(QStringLiteral(TESSORA_SCRIPTARC)));
}

TEST_F(Registry, CommandCutsTheOutputAtByte4095)
{
    registry = {Record(QStringLiteral("zip"), LIBOP_ARCHIVE)};
    CArcLib* lib = BindLibrary(registry, 0, messages.Host())->m_pArcLib;
    ASSERT_NE(lib, nullptr);
    char output[ARCHIVER_OUTPUT_SIZE];
    // The library is told to fill the output. The text must stop one byte short of the buffer's
    // size to leave room for the final zero, and the negative result must come through unchanged.
    EXPECT_EQ(lib->Command(QStringLiteral("fill result=-1 none"), output), -1);
    EXPECT_EQ(std::strlen(output), ARCHIVER_OUTPUT_SIZE - 1);
    // 0x8000 would turn negative if the result passed through 16 signed bits. The buffer still
    // holds the long text, so the comparison below also shows that the short one gets its own
    // final zero.
    EXPECT_EQ(lib->Command(QStringLiteral("result=0x8000 say=日本語 none"), output), 0x8000);
    EXPECT_STREQ(output, "日本語");
}

TEST(GetSystemErrorText, TextThenCodeInParenthesesInTheUsersLanguage)
{
    const QString english = QStringLiteral("No such file or directory(2)");
    {
        // Exact texts can be compared only in a fixed language, and the block limits that choice
        // to these two checks.
        CSystemTextLanguage c("C");
        EXPECT_EQ(GetSystemErrorText(ENOENT), english);
        EXPECT_EQ(GetSystemErrorText(EACCES), QStringLiteral("Permission denied(13)"));
    }
    // A code the system has no text for gives the number alone in every language; the C
    // library's "Unknown error" is worded in the user's language.
    for (const char* language : {"C", "de"}) {
        SCOPED_TRACE(language);
        CSystemTextLanguage scope(language);
        EXPECT_EQ(GetSystemErrorText(99999), QStringLiteral("(99999)"));
        EXPECT_EQ(GetSystemErrorText(-1), QStringLiteral("(-1)"));
    }
    CSystemTextLanguage german("de");
    const QString text = GetSystemErrorText(ENOENT);
    // Without installed translations the text would stay English, and the checks below would prove
    // nothing about another language.
    ASSERT_NE(text, english) << "no German texts of the C library: tools/install-deps.sh installs them (libc-l10n)";
    EXPECT_TRUE(text.endsWith(QStringLiteral("(2)"))) << text.toStdString();
    // Taking off the three characters of "(2)" must leave some text, and no blank between it and
    // the code.
    EXPECT_FALSE(text.chopped(3).trimmed().isEmpty() || text.chopped(3).endsWith(u' ')) << text.toStdString();
}
