/*
 * Checks how a version number becomes text and what the About box lists for a registry of archiver
 * libraries. The dialog tests open the box on the fixture's registry, directly or through Rows();
 * opening it binds the libraries, and those that load stay bound in their records' m_pArcLib after
 * the dialog is gone. Failures arrive through the host's showMessage callback and pile up in
 * m_messages, so that a test can compare the rows with the messages. The fixture clears the
 * registry when it is destroyed.
 */
#include "archivers/arclib.h"
#include "resources/resourceids.h"
#include "resources/stringtable.h"
#include "tests/support/fiforescue.h"
#include "tests/support/librecords.h"
#include "tests/support/tempfolder.h"
#include "tests/support/testprogramfolder.h"
#include "tests/ui/uitestsupport.h"
#include "ui/dialogs/aboutdlg.h"

#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QStyle>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Leaves a test to name just what it varies: the path, the prefix and, where extracting is not
// wanted, the operation.
CLibInfo Record(const QString& path, const QString& prefix, int32_t operation = LIBOP_EXTRACT)
{
    return LibRecord(QStringLiteral("zip"), operation, path, prefix);
}

// Resolves symbolic links and "..", the form in which the rows are expected. The file must exist
// first: canonicalFilePath() gives an empty string for a missing one.
QString Canonical(const QString& path)
{
    return QFileInfo(path).canonicalFilePath();
}

class AboutDlgTest : public ::testing::Test
{
protected:
    AboutDlgTest() { m_host.showMessage = [this](const QString& text) { m_messages.append(text); }; }
    // The destructor's body runs before the members go, so the program folder still exists while
    // the libraries are cleared.
    ~AboutDlgTest() override { ClearLibraries(m_registry); }

    // The rows of a freshly opened About box: path, version.
    QList<QStringList> Rows()
    {
        CAboutDlg dialog(m_registry, m_host, nullptr);
        // EXPECT and not ASSERT: a fatal assertion works only in a function that returns void.
        EXPECT_TRUE(dialog.Create());
        auto* list = dialog.GetDlgItemAs<QTreeWidget>(IDC_LIBRARY_LIST);
        QList<QStringList> rows;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            rows.append({list->topLevelItem(i)->text(0), list->topLevelItem(i)->text(1)});
        return rows;
    }

    CTestProgramFolder m_program;
    CLibInfoArray m_registry;
    CLibraryHost m_host;
    QStringList m_messages;
};

} // namespace

TEST(LibraryVersion, HasAtLeastThreeDigitsWithADotBeforeTheLastTwo)
{
    const struct
    {
        uint16_t version;
        // The last two digits follow the dot, padded with zeros: 5 splits into 0 and 05, 1050 into
        // 10 and 50. 65535 is the largest version the type can hold.
        const char* text;
    } cases[] = {{0, "0.00"}, {5, "0.05"}, {7, "0.07"}, {99, "0.99"}, {100, "1.00"}, {123, "1.23"}, {1050, "10.50"}, {65535, "655.35"}};
    for (const auto& c : cases)
        EXPECT_EQ(FormatLibraryVersion(c.version), QString::fromLatin1(c.text)) << c.version;
}

TEST_F(AboutDlgTest, AnEmptyRegistryGivesAnEmptyListWithItsTwoColumns)
{
    CAboutDlg dialog(m_registry, m_host, nullptr);
    ASSERT_TRUE(dialog.Create());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("バージョン情報"));
    auto* list = dialog.GetDlgItemAs<QTreeWidget>(IDC_LIBRARY_LIST);
    EXPECT_EQ(list->topLevelItemCount(), 0);
    ASSERT_EQ(list->columnCount(), 2);
    EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("パス"));
    EXPECT_EQ(list->headerItem()->text(1), QStringLiteral("Ver."));
    EXPECT_FALSE(list->header()->sectionsClickable());
    const int scrollBar = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
    // The path column gets what the version column and a vertical scroll bar leave. With contents
    // 400 pixels wide and a bar of 16, for instance, that is 400 - 16 - 50 = 334.
    EXPECT_EQ(list->columnWidth(0), list->contentsRect().width() - scrollBar - 50);
    EXPECT_EQ(list->columnWidth(1), 50);
    EXPECT_TRUE(m_messages.isEmpty());
}

TEST_F(AboutDlgTest, ListsTheLoadableLibrariesInRegistryOrderWithTheirPathsAndVersions)
{
    QFile::copy(QStringLiteral(TESSORA_PAIRARC), m_program / QStringLiteral("libmine.so"));
    m_registry = {
        Record(QStringLiteral(TESSORA_PAIRARC), QStringLiteral("Zip")),
        // Neither operation: still loaded and listed.
        Record(QStringLiteral(TESSORA_MANYPAIRSARC), QStringLiteral("lzma"), 0),
        Record(QStringLiteral(TESSORA_NOT_A_LIBRARY), QStringLiteral("None")),
        Record(QStringLiteral(TESSORA_NOVERSIONARC), QStringLiteral("NoVer")),
        // A bare name shows where the library was found.
        Record(QStringLiteral("libmine.so"), QStringLiteral("Zip")),
        Record(QStringLiteral(TESSORA_PAIRARC), QStringLiteral("Zip")),
    };
    // Six records give four rows: the two that fail are left out and the others keep their order.
    // The last record repeats the first one's path and still has a row of its own.
    const QList<QStringList> expected = {
        {Canonical(QStringLiteral(TESSORA_PAIRARC)), QStringLiteral("0.07")},
        {Canonical(QStringLiteral(TESSORA_MANYPAIRSARC)), QStringLiteral("1.00")},
        {Canonical(m_program / QStringLiteral("libmine.so")), QStringLiteral("0.07")},
        {Canonical(QStringLiteral(TESSORA_PAIRARC)), QStringLiteral("0.07")},
    };
    EXPECT_EQ(Rows(), expected);
    // One message per failing record, the last record first.
    ASSERT_EQ(m_messages.size(), 2);
    EXPECT_TRUE(m_messages[0].startsWith(FormatResString(IDS_LIB_INIT_FAILED, {QStringLiteral(TESSORA_NOVERSIONARC)}))) << m_messages[0];
    EXPECT_TRUE(m_messages[1].startsWith(FormatResString(IDS_LIB_LOAD_FAILED, {QStringLiteral(TESSORA_NOT_A_LIBRARY)}))) << m_messages[1];

    // The libraries stay bound; opening again binds nothing new but tries the failures again.
    const CArcLib* first = m_registry[0].m_pArcLib;
    // Two null pointers would compare equal below and prove nothing.
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Rows(), expected);
    EXPECT_EQ(m_registry[0].m_pArcLib, first);
    EXPECT_EQ(m_registry[2].m_pArcLib, nullptr);
    // Two messages from the first opening and two more from the second; the list is not emptied in
    // between.
    EXPECT_EQ(m_messages.size(), 4);
}

TEST_F(AboutDlgTest, ALibraryPathThatNamesNoRegularFileIsRefusedWithoutWaitingAndSaysWhatItIs)
{
    CTestFolder files;
    // Opening a FIFO for reading blocks until a writer appears, so loading this path without
    // looking at its type first would hang.
    const QString fifo = files.MakeFifo(QStringLiteral("libfifo.so"));
    const QString socket = files.MakeSocket(QStringLiteral("libsocket.so"));
    m_registry = {
        Record(fifo, QStringLiteral("Zip")),
        Record(socket, QStringLiteral("Zip")),
        Record(QStringLiteral("/dev/zero"), QStringLiteral("Zip")),
        Record(QStringLiteral(TESSORA_PAIRARC), QStringLiteral("Zip")),
    };
    // Has to be in place before Rows(), since that is where a wait on the FIFO would happen.
    const CFifoRescue rescue(fifo);
    EXPECT_EQ(Rows(), (QList<QStringList>{{Canonical(QStringLiteral(TESSORA_PAIRARC)), QStringLiteral("0.07")}}));
    EXPECT_FALSE(rescue.Rescued()) << "the About box waited on the FIFO";
    const auto message = [](const QString& path, int reason) {
        return FormatResString(IDS_LIB_LOAD_FAILED, {path}) + QStringLiteral("\r\n") + LoadResString(reason);
    };
    // The last record first.
    EXPECT_EQ(m_messages, (QStringList{message(QStringLiteral("/dev/zero"), IDS_SOURCE_IS_DEVICE),
                                       message(socket, IDS_SOURCE_IS_SOCKET), message(fifo, IDS_SOURCE_IS_FIFO)}));
}
