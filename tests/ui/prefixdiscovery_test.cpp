/*
 * Presses the prefix search button in the library settings dialog with real library files and
 * checks the menu, the message or the prefix that results. A search ends either in a popup of
 * candidates or in one message box, so the tests look at both: the menu texts returned by the
 * helpers and the texts held by a CMessageLog. The stored record starts with the prefix "Old",
 * which shows whether a search changed the field without a choice being made.
 */
#include "tests/ui/arclibsettest.h"

#include "resources/stringtable.h"
#include "tests/support/fiforescue.h"
#include "tests/support/libraryfiles.h"

#include <QFile>
#include <QMenu>

namespace {

class PrefixDiscoveryTest : public ArcLibSetDialogTest
{
protected:
    // Opens the dialog on one record naming `path` and presses the search button. Returns
    // the texts of the candidate menu, which is dismissed; none when no menu opened.
    QStringList Search(const QString& path)
    {
        // Written anew and the dialog reopened for each search, so the prefix is "Old" again
        // however the previous search ended.
        WriteRegistry({LibRecord(QStringLiteral("zip"), 0, QStringLiteral("/opt/old.so"), QStringLiteral("Old"))});
        Open();
        Type(IDC_LIB_PATH, path);
        return SearchShown();
    }

    // Works on the dialog as it stands, for tests that prepare fields or focus themselves. The
    // popup handler is set before the click that opens the menu.
    QStringList SearchShown()
    {
        QStringList texts;
        WhenPopup(m_dialog.get(), [&](QMenu* menu) {
            texts = MenuTexts(menu);
            QPushButton* button = Button(IDC_FIND_PREFIX);
            // The menu opens with its top left corner at the button's top right: a button at (200,
            // 100) that is 30 wide puts it at (230, 100).
            EXPECT_EQ(menu->pos(), button->mapToGlobal(QPoint(button->width(), 0)));
            QList<int> expected;
            // Command numbers run without gaps from the first one in menu order, so three texts
            // need FIRST, FIRST + 1 and FIRST + 2. The chosen number alone then tells which
            // candidate was meant.
            for (int i = 0; i < texts.size(); ++i)
                expected.append(ID_PREFIX_CANDIDATE_FIRST + i);
            EXPECT_EQ(MenuCommands(menu), expected);
            // Closes the menu without a choice, so the prefix field must stay as it was.
            QTest::keyClick(menu, Qt::Key_Escape);
            return true;
        });
        Button(IDC_FIND_PREFIX)->click();
        return texts;
    }
};

} // namespace

TEST_F(PrefixDiscoveryTest, OffersThePrefixesOfExportPairsInExportTableOrder)
{
    // Made before the first search and checked at the very end, so it covers all the searches in
    // this test.
    CMessageLog log;
    EXPECT_EQ(Search(QStringLiteral(TESSORA_PAIRARC)), QStringList({QStringLiteral("Zip")}));
    // Loaded only while its names are read.
    EXPECT_FALSE(IsMapped(QStringLiteral(TESSORA_PAIRARC)));
    // Only functions count, weak ones and those resolved at load time included.
    EXPECT_EQ(Search(QStringLiteral(TESSORA_EXPORTKINDS)),
              QStringList({QStringLiteral("Protected"), QStringLiteral("Resolved"), QStringLiteral("Weak")}));
    // Twelve pairs, upper-case names first; the menu holds the first ten.
    EXPECT_EQ(Search(QStringLiteral(TESSORA_MANYPAIRSARC)),
              QStringList({QStringLiteral("Bz2"), QStringLiteral("Cab"), QStringLiteral("Gz"), QStringLiteral("LongPrefixName"),
                           QStringLiteral("Rar"), QStringLiteral("Tar"), QStringLiteral("Zip"), QStringLiteral("arj"),
                           QStringLiteral("lha"), QStringLiteral("lzma")}));
    // A dismissed menu changes nothing.
    EXPECT_EQ(Edit(IDC_LIB_PREFIX)->text(), QStringLiteral("Old"));

    // A bare file name is looked for in the program folder first.
    QFile::copy(QStringLiteral(TESSORA_PAIRARC), m_program / QStringLiteral("libmine.so"));
    // The file is a copy of the library searched first, so the same single prefix shows that the
    // bare name led to it.
    EXPECT_EQ(Search(QStringLiteral("libmine.so")), QStringList({QStringLiteral("Zip")}));
    EXPECT_TRUE(log.texts.isEmpty()) << log.texts.join(u'\n').toStdString();
}

TEST_F(PrefixDiscoveryTest, LibrariesWithoutAnExportPairOrThatCannotBeLoadedSayWhy)
{
    CTestFolder files;
    // A real library cut off: its headers promise what the file no longer holds.
    const QByteArray cut = CutBeforeLastSegment(ReadFileBytes(QStringLiteral(TESSORA_PAIRARC)));
    // If the cut had left nothing, the case below would test an empty file and not a library with
    // its end gone.
    ASSERT_FALSE(cut.isEmpty());
    const QString truncated = files.WriteFile(QStringLiteral("libtruncated.so"), cut);
    // The first three files load but yield no prefix, and get a message without a path. The last
    // three cannot be loaded, and their message names the path that was tried.
    const struct
    {
        const char* name;
        QString path;
        QString message;
    } cases[] = {
        {"only XGetVersion", QStringLiteral(TESSORA_VERSIONONLYARC), LoadResString(IDS_PREFIX_NOT_FOUND)},
        {"GETVERSION and getversion", QStringLiteral(TESSORA_OTHERCASEARC), LoadResString(IDS_PREFIX_NOT_FOUND)},
        {"exactly GetVersion", QStringLiteral(TESSORA_BAREVERSIONARC), LoadResString(IDS_PREFIX_NOT_FOUND)},
        {"not a library", QStringLiteral(TESSORA_NOT_A_LIBRARY), FormatResString(IDS_LIB_LOAD_FAILED, {QStringLiteral(TESSORA_NOT_A_LIBRARY)})},
        {"a truncated library", truncated, FormatResString(IDS_LIB_LOAD_FAILED, {truncated})},
        {"no such file", files / QStringLiteral("missing.so"), FormatResString(IDS_LIB_LOAD_FAILED, {files / QStringLiteral("missing.so")})},
    };
    for (const auto& c : cases) {
        // A new log for each case, so the comparison below demands exactly one message per search.
        CMessageLog log;
        EXPECT_TRUE(Search(c.path).isEmpty()) << c.name;
        EXPECT_EQ(log.texts, QStringList({c.message})) << c.name;
        EXPECT_EQ(Edit(IDC_LIB_PREFIX)->text(), QStringLiteral("Old")) << c.name;
    }
}

TEST_F(PrefixDiscoveryTest, APathThatNamesNoRegularFileIsRefusedWithoutWaitingAndSaysWhatItIs)
{
    CTestFolder files;
    // Opening a FIFO to read blocks until something opens it to write, which would freeze the
    // window if the path were opened without a look at its type first.
    const QString fifo = files.MakeFifo(QStringLiteral("libfifo.so"));
    const struct
    {
        const char* name;
        QString path;
        QString reason;
    } cases[] = {
        {"FIFO", fifo, LoadResString(IDS_SOURCE_IS_FIFO)},
        {"socket", files.MakeSocket(QStringLiteral("libsocket.so")), LoadResString(IDS_SOURCE_IS_SOCKET)},
        {"character device", QStringLiteral("/dev/zero"), LoadResString(IDS_SOURCE_IS_DEVICE)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // In place before the search starts, since a blocked search would not return to the lines
        // after it. Rescued() staying false shows that it was not needed.
        const CFifoRescue rescue(fifo);
        CMessageLog log;
        EXPECT_TRUE(Search(c.path).isEmpty());
        // The load failure comes first and the reason follows on a line of its own after CR LF.
        EXPECT_EQ(log.texts, QStringList({FormatResString(IDS_LIB_LOAD_FAILED, {c.path}) + QStringLiteral("\r\n") + c.reason}));
        EXPECT_FALSE(rescue.Rescued()) << "the window waited on the FIFO";
    }
}

TEST_F(PrefixDiscoveryTest, AnEmptyPathAsksForOneAndLeavesTheFocusWhereItWas)
{
    WriteRegistry({LibRecord(QStringLiteral("zip"), 0, QStringLiteral("/opt/old.so"), QStringLiteral("Old"))});
    Open();
    Type(IDC_LIB_PATH, QString());
    // Set after typing, so the focus is in a field the search does not concern. click() called
    // from code does not move the focus, so a change could only come from the dialog.
    Edit(IDC_LIB_EXT)->setFocus();
    CMessageLog log;
    EXPECT_TRUE(SearchShown().isEmpty());
    EXPECT_EQ(log.texts, QStringList({LoadResString(IDS_ENTER_LIBRARY_PATH)}));
    EXPECT_TRUE(Edit(IDC_LIB_EXT)->hasFocus());
}

TEST_F(PrefixDiscoveryTest, AChosenCandidateReplacesThePrefixInFullAndReachesTheRecordAtCommit)
{
    WriteRegistry({LibRecord(QStringLiteral("zip"), 0, QStringLiteral("/opt/old.so"), QStringLiteral("Old"))});
    Open();
    Type(IDC_LIB_PATH, QStringLiteral(TESSORA_MANYPAIRSARC));
    WhenPopup(m_dialog.get(), [](QMenu* menu) {
        // The number counts from zero: after Bz2, Cab and Gz, + 3 is the fourth entry,
        // LongPrefixName.
        ChooseMenuCommand(menu, ID_PREFIX_CANDIDATE_FIRST + 3);
        return true;
    });
    Button(IDC_FIND_PREFIX)->click();
    // Longer than typing allows, and whole.
    EXPECT_EQ(Edit(IDC_LIB_PREFIX)->text(), QStringLiteral("LongPrefixName"));
    // Until now the prefix is only in the edit; OK is what carries it into the registry read
    // below.
    Button(IDOK)->click();
    EXPECT_EQ(m_dialog->result(), IDOK);
    // value(0) gives an empty record when the list has none, so a lost record fails the comparison
    // and does not read out of range.
    EXPECT_EQ(ReadRegistry().value(0).m_strPrefix, QStringLiteral("LongPrefixName"));
}
